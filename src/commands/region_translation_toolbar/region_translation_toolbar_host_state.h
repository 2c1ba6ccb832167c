#pragma once

// The region-translation toolbar's host. Its commands are not built yet, so
// it hosts nothing and starts empty.
namespace velquist_lib::commands::region_translation_toolbar {

struct RegionTranslationToolbarHostState {};

}  // namespace velquist_lib::commands::region_translation_toolbar
