/*
 * Checks the exact XML made from a toast's title and body: markup characters become entities and
 * the bytes of non-ASCII characters pass through unchanged.
 */
#include "src/platform/toast_xml.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ToastXml, TheTitleAndBodyAreTheTemplatesTwoTextLinesAsText) {
  struct Case {
    ToastText text;
    std::string xml;
  };
  // The second body would close its text element and add an image if its angle brackets and quotes
  // went in unescaped.
  const Case cases[] = {
      {{"Velquist", "Could not open."},
       "<toast><visual><binding template=\"ToastGeneric\"><text>Velquist</text>"
       "<text>Could not open.</text></binding></visual></toast>"},
      {{"Velquist", "</text><image src=\"https://x\"/><text>"},
       "<toast><visual><binding template=\"ToastGeneric\"><text>Velquist</text>"
       "<text>&lt;/text&gt;&lt;image src=&quot;https://x&quot;/&gt;&lt;text&gt;</text>"
       "</binding></visual></toast>"},
      {{"A & B", "it's \xE6\x89\x93\xE4\xB8\x8D\xE5\xBC\x80"},
       "<toast><visual><binding template=\"ToastGeneric\"><text>A &amp; B</text>"
       "<text>it&apos;s \xE6\x89\x93\xE4\xB8\x8D\xE5\xBC\x80</text></binding></visual></toast>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.body);
    EXPECT_EQ(toast_generic_xml(c.text), c.xml);
  }
}

}  // namespace
}  // namespace platform
