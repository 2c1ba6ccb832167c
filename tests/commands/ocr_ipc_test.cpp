// The OCR commands through the router as the page calls them: a managed
// image read by the engine (Tesseract on the stand-in), a renderer's blocks
// normalised, and the extension road from the region captured around the
// pointer on a 150 % monitor to the word an extension's blocks give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/image_codec/bmp_codec.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/managed_image/managed_image_store.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/drawn_text.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

namespace mi = commands::managed_image;
namespace sd = platform::standin;
using platform::Rect;

// The injected faults fail with this HRESULT, and the expected messages spell it out as "Access is
// denied. (0x80070005)", so the two change together.
constexpr std::uint32_t e_accessdenied = 0x80070005u;

// The page's parser sorts object keys; the expectation is read the same way.
std::string sorted(std::string_view json) {
  // Parsing and writing again gives both sides of a comparison one spelling:
  // {"mode":"system","language":"en-US"} comes out with language before mode. An expectation can
  // be written in any key order but must be valid JSON.
  return core::write_json(core::parse_json(json).value());
}

// Black text on white, as a BMP managed image's handle.
core::Json drawn_image(mi::ManagedImageStore& store, int width, int height, const std::string& text,
                       int pixel_size) {
  // The canvas begins opaque white, so an empty text leaves an evenly white picture, which the
  // blank image test relies on.
  sd::BgraImage canvas(width, height, 0xFFFFFFFFu);
  if (!text.empty()) {
    (void)sd::draw_text_runs({{text, sd::DrawnFont::sans, pixel_size, {8, 6}, 0xFF000000u}},
                             &canvas, {0, 0}, Rect{0, 0, width, height});
  }
  image_codec::RgbaImage rgba{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                              canvas.pixels};
  // Bytes 0 and 2 of each four-byte pixel change places, turning BGRA into RGBA. Black, white and
  // grey are the same either way; the swap matters once a caller draws in colour.
  for (std::size_t at = 0; at < rgba.pixels.size(); at += 4)
    std::swap(rgba.pixels[at], rgba.pixels[at + 2]);
  const auto bmp = image_codec::encode_bmp(rgba).value();
  return mi::to_json(mi::register_managed_image_bytes(store, bmp).value());
}

class OcrCommandsTest : public ::testing::Test {
 protected:
  OcrCommandsTest() {
    sd::MonitorSpec monitor;
    monitor.device_name = "\\\\.\\DISPLAY1";
    monitor.rect = Rect{0, 0, 1920, 1080};
    monitor.work_area = Rect{0, 0, 1920, 1040};
    // 144 dpi over the base of 96 gives the scale 1.5, so 1920 x 1080 pixels are 1280 x 720
    // logical units. The crop sizes, the sourceScale and the 1.5 factors in the tests below all
    // follow from this value.
    monitor.dpi = 144;
    monitor.primary = true;
    scope_->set_monitors({monitor});
  }
  // The body runs before the members are destroyed, so the desktop still exists when the viewer is
  // stopped. Zero means the test started none.
  ~OcrCommandsTest() override {
    if (viewer_ != 0) (void)sd::foreign_apps(scope_.desktop()).stop(viewer_);
  }

  // An image viewer whose text is only pixels.
  std::vector<sd::DrawnWord> start_viewer(const std::string& text) {
    const sd::ForeignAppSpec spec = sd::image_viewer_spec(
        Rect{300, 450, 1100, 600}, {text, sd::DrawnFont::sans, 30, {24, 30}, 0xFF000000u});
    auto& apps = sd::foreign_apps(scope_.desktop());
    const sd::StartedApp started = apps.start(spec).value();
    // Kept for the destructor, which stops a single process. A second start_viewer call in one
    // test would overwrite the first viewer's id.
    viewer_ = started.process_id;
    // The rectangles are in desktop pixels and the words in reading order: in "The quick brown
    // fox" index 1 is "quick" and 2 is "brown".
    return apps.drawn_words(started.windows.front()).value();
  }

  mi::ManagedImageStore& store() { return harness_.shell.app->state<mi::ManagedImageStore>(); }
  core::Json call(std::string_view command, core::Json payload) {
    return harness_.shell.call(command, std::move(payload));
  }

  // The order of these members matters: the desktop takes the clock, and the harness is built once
  // the desktop exists. Destruction runs the other way round.
  core::ManualClock clock_{1'700'000'000'000};
  sd::DesktopScope scope_{clock_};
  RouterHarness harness_;
  platform::ProcessId viewer_ = 0;
};

core::Json ocr_args(core::Json handle, const char* lang, bool native_join = false) {
  return {{"handle", std::move(handle)},
          {"lang", lang},
          {"cjkLatinSpace", false},
          {"useNativeTextJoin", native_join}};
}

TEST_F(OcrCommandsTest, NativeOcrReadsAManagedImageInTheRequestedLanguage) {
  const core::Json hello = drawn_image(store(), 360, 60, "Hello world", 28);
  // With native_join the engine's own text is passed on and no regions come with it; without it
  // the single drawn line gives one region.
  struct Case {
    const char* lang;
    bool native_join;
    const char* effective;  // JSON
    std::size_t regions;
    const char* text;
  };
  // The engine's own text ends its line.
  const Case cases[] = {
      {"system", false, R"j({"mode":"system","language":"en-US"})j", 1, "Hello world"},
      {"auto", false, R"j({"mode":"system","language":"en-US"})j", 1, "Hello world"},
      {"en-US", false, R"j({"mode":"explicit","language":"en-US"})j", 1, "Hello world"},
      {"detect", true, R"j({"mode":"system","language":"en-US"})j", 0, "Hello world\n"},
  };
  // One handle serves the four cases, so a read must leave the image registered.
  for (const Case& c : cases) {
    const core::Json answer = call("native_ocr", ocr_args(hello, c.lang, c.native_join));
    ASSERT_TRUE(answer["ok"]) << c.lang << ": " << answer;
    const core::Json& value = answer["value"];
    EXPECT_EQ(value["text"], c.text) << c.lang;
    EXPECT_EQ(core::write_json(value["effective_language"]), sorted(c.effective)) << c.lang;
    ASSERT_EQ(value["regions"].size(), c.regions) << c.lang;
    if (c.regions == 1) {
      EXPECT_EQ(value["regions"][0]["text"], "Hello world");
      EXPECT_GT(value["regions"][0]["bbox"]["width"].get<double>(), 100);
    }
  }
}

TEST_F(OcrCommandsTest, NativeOcrAnswersEachFailureWithItsCode) {
  const core::Json hello = drawn_image(store(), 360, 60, "Hello world", 28);
  const core::Json gone = drawn_image(store(), 360, 60, "Gone", 28);
  // After the release the handle keeps its shape but names no stored image, so the case that uses
  // it fails at reading and not at decoding the argument.
  ASSERT_TRUE(call("release_managed_image", {{"handle", gone}})["ok"]);
  struct Case {
    const char* name;
    core::Json args;
    const char* fault;
    const char* error;  // JSON
  };
  // Failures have two shapes: an object with a code from the command itself, or a plain string
  // when the arguments do not decode. The lang field echoes the tag as sent, so "System" counts as
  // a language tag and not as the keyword system. A failing decoder and a released image share
  // file_read_failed, while a failing recognition carries the system's message.
  const Case cases[] = {
      {"a language without a recognizer", ocr_args(hello, "ja"), nullptr,
       R"j({"code":"lang_pack_missing","lang":"ja"})j"},
      {"another case of system", ocr_args(hello, "System"), nullptr,
       R"j({"code":"lang_pack_missing","lang":"System"})j"},
      {"a tag the system refuses", ocr_args(hello, "en_US!"), nullptr,
       R"j({"code":"lang_pack_missing","lang":"en_US!"})j"},
      {"a released image", ocr_args(gone, "system"), nullptr, R"j({"code":"file_read_failed"})j"},
      {"a decoder that fails", ocr_args(hello, "system"), "BitmapDecoder.CreateAsync",
       R"j({"code":"file_read_failed"})j"},
      {"a recognition that fails", ocr_args(hello, "system"), "OcrEngine.RecognizeAsync",
       R"j({"code":"recognize_failed","message":"Access is denied. (0x80070005)"})j"},
      {"no cjkLatinSpace",
       {{"handle", hello}, {"lang", "system"}, {"useNativeTextJoin", false}},
       nullptr,
       R"j("invalid args `cjkLatinSpace` for command `native_ocr`: command native_ocr missing required key cjkLatinSpace")j"},
  };
  for (const Case& c : cases) {
    if (c.fault != nullptr) scope_->faults().fail_next(c.fault, e_accessdenied);
    const core::Json answer = call("native_ocr", c.args);
    EXPECT_FALSE(answer["ok"]) << c.name;
    EXPECT_EQ(core::write_json(answer["value"]), sorted(c.error)) << c.name;
  }
}

TEST_F(OcrCommandsTest, NativeOcrOfABlankOrSmallImage) {
  const core::Json blank =
      call("native_ocr", ocr_args(drawn_image(store(), 200, 80, "", 20), "system"));
  ASSERT_TRUE(blank["ok"]) << blank;
  // Finding no text is a success with empty fields, not a failure. The whole value is compared, so
  // a field added to the answer shows up here.
  EXPECT_EQ(
      core::write_json(blank["value"]),
      sorted(
          R"j({"text":"","regions":[],"effective_language":{"mode":"system","language":"en-US"}})j"));
  // 40 pixels high: recognised at twice the size, the boxes in that size.
  const core::Json small =
      call("native_ocr", ocr_args(drawn_image(store(), 300, 40, "LARGE PRINT", 24), "system"));
  ASSERT_TRUE(small["ok"]) << small;
  EXPECT_EQ(small["value"]["text"], "LARGE PRINT");
  const core::Json& box = small["value"]["regions"].at(0)["bbox"];
  // The image is 300 pixels wide, so a right edge beyond 300 can only belong to the doubled
  // picture of 600. Whoever maps such a box back to the image has to divide by that factor.
  EXPECT_GT(box["x"].get<double>() + box["width"].get<double>(), 300) << box;
}

TEST_F(OcrCommandsTest, SpatialRegionsAreNormalisedOrTheirArgumentRefused) {
  struct Case {
    const char* name;
    core::Json args;
    bool ok;
    const char* value;  // JSON
  };
  // In the first case the box runs from x -5 to 15 and is cut at 0, which leaves width 15, and the
  // text loses its leading space. The second box starts at 120, past the width of 100, and is
  // dropped. In the next case imageSize is wrong as well, yet regions is the argument reported.
  // 4294967296 is one more than a u32 can hold.
  const Case cases[] = {
      {"clipped and dropped",
       {{"regions", core::Json::array({core::Json::array({" ab", {-5, 10, 20, 8}}),
                                       core::Json::array({"c", {120, 10, 5, 5}})})},
        {"imageSize", {{"width", 100}, {"height", 100}}}},
       true,
       R"j([{"text":"ab","bbox":{"x":0.0,"y":10.0,"width":15.0,"height":8.0},"textLocations":[]}])j"},
      {"both bad, regions first",
       {{"regions", core::Json::array({core::Json::array({"ab"})})}, {"imageSize", 5}},
       false,
       R"j("invalid args `regions` for command `normalize_spatial_ocr_regions`: invalid length 1, expected struct SpatialRegion with 4 elements")j"},
      {"an image size beyond 32 bits",
       {{"regions", core::Json::array()}, {"imageSize", {{"width", 4294967296}, {"height", 1}}}},
       false,
       R"j("invalid args `imageSize` for command `normalize_spatial_ocr_regions`: invalid value: integer `4294967296`, expected u32")j"},
  };
  for (const Case& c : cases) {
    const core::Json answer = call("normalize_spatial_ocr_regions", c.args);
    EXPECT_EQ(answer["ok"].get<bool>(), c.ok) << c.name << ": " << answer;
    EXPECT_EQ(core::write_json(answer["value"]), sorted(c.value)) << c.name;
  }
}

// The point is in desktop pixels, not logical units. The layout chooses the crop's shape: wide for
// horizontal, tall for vertical-rl.
core::Json region_args(platform::Point point, const char* layout = "horizontal") {
  return {{"x", point.x},
          {"y", point.y},
          {"scope", "word"},
          {"diagnosticId", "op-0123456789abcdef01234567"},
          {"writingLayout", layout}};
}

platform::Point centre(const sd::DrawnWord& word) {
  return {(word.rect.left + word.rect.right) / 2, (word.rect.top + word.rect.bottom) / 2};
}

// Plays both halves of the exchange: screenshot_cursor_region gives an image and a projection, the
// test makes the blocks an extension would send, and finalize_cursor_region_ocr_managed picks the
// word under the pointer. The projection goes back as received, because it ties image pixels to
// the desktop.
TEST_F(OcrCommandsTest, TheExtensionRoadFindsTheWordItsBlocksPlace) {
  const std::vector<sd::DrawnWord> words = start_viewer("The quick brown fox");
  const core::Json captured = call("screenshot_cursor_region", region_args(centre(words[2])));
  ASSERT_TRUE(captured["ok"]) << captured;
  const core::Json& reply = captured["value"];
  ASSERT_EQ(reply["status"], "success") << reply;
  const core::Json& projection = reply["projection"];
  // 1000 x 200 logical units at scale 1.5 make 1500 x 300 pixels, the size that block boxes have
  // to fit.
  EXPECT_EQ(core::write_json(projection["imageSize"]), sorted(R"j({"width":1500,"height":300})j"));
  EXPECT_EQ(projection["sourceScale"], 1.5);
  EXPECT_EQ(projection["writingLayout"], "horizontal");
  EXPECT_EQ(reply["image"]["width"], 1500);

  // The extension's blocks, one per drawn word, in the image's pixels.
  const double crop_x = projection["cropGlobalLogical"]["x"].get<double>() * 1.5;
  // The origin is logical while the drawn words are in pixels. An origin of 100 becomes pixel 150,
  // so a word starting at pixel 450 lands at 300 in the image.
  const double crop_y = projection["cropGlobalLogical"]["y"].get<double>() * 1.5;
  core::Json regions = core::Json::array();
  for (const sd::DrawnWord& word : words) {
    // A bbox is x, y, width and height, not two corners, so the crop's origin is taken off the
    // first two numbers alone.
    regions.push_back({{"text", word.text},
                       {"bbox",
                        {word.rect.left - crop_x, word.rect.top - crop_y,
                         word.rect.right - word.rect.left, word.rect.bottom - word.rect.top}}});
  }
  core::Json args{{"projection", projection},
                  {"image", reply["image"]},
                  {"regions", regions},
                  {"recognitionLocale", "en-US"},
                  {"scope", "word"},
                  {"cjkLatinSpace", false},
                  {"diagnosticId", "op-0123456789abcdef01234567"},
                  {"cursorDebugEvidence", {{"any", {1, 2}}}}};
  const core::Json finalized = call("finalize_cursor_region_ocr_managed", args);
  ASSERT_TRUE(finalized["ok"]) << finalized;
  const core::Json& hit = finalized["value"]["hit"];
  ASSERT_EQ(finalized["value"]["status"], "success") << finalized;
  EXPECT_EQ(hit["source"], "extension_ocr");
  EXPECT_EQ(hit["selections"]["word"]["recognizedText"], "brown");
  const double x =
      hit["selections"]["word"]["geometry"]["fragments"][0]["globalLogical"]["x"].get<double>();
  // The hit's geometry is global and logical again, so a left edge drawn at pixel 600 is expected
  // near 400. The tolerance of one unit leaves room for rounding.
  EXPECT_NEAR(x, words[2].rect.left / 1.5, 1);

  // Without the image, and with a text location in the block: the location's part.
  args["image"] = nullptr;
  // A single block now covers both words, so its box cannot tell which one the pointer is on; the
  // text locations filled in below have to.
  args["regions"] = core::Json::array({{{"text", "quickbrown"},
                                        {"bbox", regions[1]["bbox"]},
                                        {"textLocations", core::Json::array()}}});
  const core::Json& quick = regions[1]["bbox"];
  const double left = quick[0].get<double>(), top = quick[1].get<double>();
  const double right = regions[2]["bbox"][0].get<double>() + regions[2]["bbox"][2].get<double>();
  const double bottom = top + quick[3].get<double>();
  // Index 2 is the width. It began as that of "quick" and is stretched to the right edge of
  // "brown", so both polygons lie inside the block.
  args["regions"][0]["bbox"][2] = right - left;
  // The left edge of "brown" divides the block, so the gap between the words belongs to the first
  // location and the polygons meet without a hole.
  const double middle = regions[2]["bbox"][0].get<double>();
  // A range is a start and a length: {0, 5} covers "quick" and {5, 5} covers "brown" in the ten
  // letters. Read as start and end, the second would be empty.
  args["regions"][0]["textLocations"] = core::Json::array(
      {{{"range", {0, 5}},
        {"polygon", {{left, top}, {middle, top}, {middle, bottom}, {left, bottom}}}},
       {{"range", {5, 5}},
        {"polygon", {{middle, top}, {right, top}, {right, bottom}, {middle, bottom}}}}});
  const core::Json parts = call("finalize_cursor_region_ocr_managed", args);
  ASSERT_EQ(parts["value"]["status"], "success") << parts;
  EXPECT_EQ(parts["value"]["hit"]["selections"]["word"]["recognizedText"], "brown");
  // The word is narrowed to the location under the pointer, while the sentence keeps the block's
  // full text.
  EXPECT_EQ(parts["value"]["hit"]["selections"]["sentence"]["recognizedText"], "quickbrown");
}

// A capture or evidence that is turned down still answers ok, with a failure status inside the
// value. In this test ok is false where an argument has the wrong type or is missing.
TEST_F(OcrCommandsTest, TheExtensionRoadAnswersBadPointsAndBadEvidence) {
  const std::vector<sd::DrawnWord> words = start_viewer("The quick brown fox");
  struct RegionCase {
    const char* name;
    core::Json args;
    const char* fault;
    const char* reply;  // JSON; none: a success checked below
  };
  const RegionCase region_cases[] = {
      {"off every monitor", region_args({-5000, -5000}), nullptr,
       R"j({"status":"failure","reason":"provider_failed","failureStage":"desktop_context","failureCode":"provider_failed","diagnostic":"desktop context is unavailable: DesktopContextObservationFailed"})j"},
      {"a capture that fails", region_args(centre(words[1])),
       "GraphicsCaptureSession::StartCapture",
       R"j({"status":"failure","reason":"not_granted","failureStage":"frame_capture","failureCode":"wgc_start_capture_failed","diagnostic":"GraphicsCaptureSession::StartCapture failed: Access is denied. (0x80070005)"})j"},
  };
  for (const RegionCase& c : region_cases) {
    if (c.fault != nullptr) scope_->faults().fail_next(c.fault, e_accessdenied);
    const core::Json answer = call("screenshot_cursor_region", c.args);
    ASSERT_TRUE(answer["ok"]) << c.name << ": " << answer;
    EXPECT_EQ(core::write_json(answer["value"]), sorted(c.reply)) << c.name;
  }
  const core::Json fraction = call("screenshot_cursor_region", {{"x", 100.5},
                                                                {"y", 10},
                                                                {"scope", "word"},
                                                                {"diagnosticId", "x"},
                                                                {"writingLayout", "horizontal"}});
  EXPECT_FALSE(fraction["ok"]);
  EXPECT_EQ(fraction["value"],
            "invalid args `x` for command `screenshot_cursor_region`: invalid type: floating point "
            "`100.5`, expected i32");

  // Over the bare desktop: Explorer's desktop window is the target.
  const core::Json desktop = call("screenshot_cursor_region", region_args({60, 60}));
  ASSERT_EQ(desktop["value"]["status"], "success") << desktop;
  EXPECT_TRUE(desktop["value"].contains("projection"));
  ASSERT_TRUE(call("release_managed_image", {{"handle", desktop["value"]["image"]}})["ok"]);
  // Over no window (Explorer not running): a picture without a projection.
  // Vertical: 200 x 1000.
  scope_->end_process(scope_->window_info(scope_->shell_window())->process_id);
  // The same point gave a projection while Explorer's window was there. Success alone does not
  // promise one, so a caller has to look for it before finalizing.
  const core::Json bare = call("screenshot_cursor_region", region_args({60, 60}));
  ASSERT_EQ(bare["value"]["status"], "success") << bare;
  EXPECT_FALSE(bare["value"].contains("projection"));
  // The viewer is a process of its own and still has its window. At scale 1.5 the tall crop would
  // be 300 x 1500 pixels, of which the display's 1080 rows remain.
  const core::Json vertical =
      call("screenshot_cursor_region", region_args(centre(words[1]), "vertical-rl"));
  ASSERT_EQ(vertical["value"]["status"], "success") << vertical;
  // The display is 720 logical units high: the crop is cut to it.
  EXPECT_EQ(core::write_json(vertical["value"]["projection"]["imageSize"]),
            sorted(R"j({"width":300,"height":1080})j"));
  EXPECT_EQ(vertical["value"]["projection"]["writingLayout"], "vertical-rl");

  const core::Json good = call("screenshot_cursor_region", region_args(centre(words[1])));
  const core::Json projection = good["value"]["projection"];
  core::Json inconsistent = projection;
  // The crop spans 1000 logical units in 1500 pixels; at 1.6 it would need 1600, so the projection
  // contradicts its own image size.
  inconsistent["sourceScale"] = 1.6;
  const core::Json released = good["value"]["image"];
  // The projection stays usable after its image is released: later cases send it with a null
  // image. The handle is kept as one that names nothing.
  ASSERT_TRUE(call("release_managed_image", {{"handle", released}})["ok"]);
  auto finalize = [&](core::Json p, core::Json image, core::Json regions) {
    return call("finalize_cursor_region_ocr_managed",
                {{"projection", std::move(p)},
                 {"image", std::move(image)},
                 {"regions", std::move(regions)},
                 {"scope", "word"},
                 {"cjkLatinSpace", false},
                 {"diagnosticId", "op-0123456789abcdef01234567"}});
  };
  // A valid box in the crop's top left corner. It fills the cases that fail for another reason and
  // later gives the no_text answer.
  const core::Json one_block = core::Json::array({{{"text", "quick"}, {"bbox", {10, 10, 50, 20}}}});
  struct FinalizeCase {
    const char* name;
    core::Json projection;
    core::Json image;
    core::Json regions;
    const char* diagnostic;
  };
  // The first case is wrong in two ways and shows that the image is reported before the
  // projection. In the last, 1490 + 20 = 1510 runs ten pixels past the width of 1500.
  const FinalizeCase finalize_cases[] = {
      {"a released image before a bad projection", inconsistent, released, one_block,
       "cursor OCR managed image is unavailable"},
      {"an inconsistent projection", inconsistent, nullptr, one_block,
       "cursor OCR capture projection is inconsistent with the captured input image"},
      {"no blocks", projection, nullptr, core::Json::array(),
       "extension OCR regions must contain at least one block"},
      {"a block past the image", projection, nullptr,
       core::Json::array({{{"text", "quick"}, {"bbox", {1490, 10, 20, 20}}}}),
       "extension OCR regions[0].bbox (1490, 10, 20, 20) exceeds the 1500x300 input image"},
  };
  for (const FinalizeCase& c : finalize_cases) {
    const core::Json answer = finalize(c.projection, c.image, c.regions);
    ASSERT_TRUE(answer["ok"]) << c.name << ": " << answer;
    // The diagnostic is pasted into the JSON text without escaping, so a new case's text must hold
    // no quote or backslash.
    EXPECT_EQ(
        core::write_json(answer["value"]),
        sorted(std::string(R"j({"status":"failure","code":"invalid_evidence","diagnostic":")j") +
               c.diagnostic + "\"}"))
        << c.name;
  }
  // Blocks away from the cursor: no text, with the recognition's language absent.
  EXPECT_EQ(core::write_json(finalize(projection, nullptr, one_block)["value"]),
            R"j({"status":"no_text"})j");
  // The image key is absent too, and just the refusal is checked, not its message.
  const core::Json no_scope =
      call("finalize_cursor_region_ocr_managed", {{"projection", projection},
                                                  {"regions", one_block},
                                                  {"cjkLatinSpace", false},
                                                  {"diagnosticId", "x"}});
  EXPECT_FALSE(no_scope["ok"]);
}

}  // namespace
}  // namespace velquist_lib::testing
