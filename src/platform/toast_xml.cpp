#include "src/platform/toast_xml.h"

namespace platform {

namespace {

void append_escaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

std::string toast_generic_xml(const ToastText& text) {
  std::string xml = "<toast><visual><binding template=\"ToastGeneric\"><text>";
  append_escaped(xml, text.title);
  xml += "</text><text>";
  append_escaped(xml, text.body);
  xml += "</text></binding></visual></toast>";
  return xml;
}

}  // namespace platform
