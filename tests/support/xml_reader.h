// xml_reader.h - a small, strict XML reader for the tests of the flash
// plot's SVG: it refuses what a browser's XML parser refuses (unbalanced or
// crossed tags, unquoted or repeated attributes, a bare '<' or '&', an
// unknown entity, bytes that are not UTF-8, control characters, more than
// one root) and gives the elements with their attributes and text.
//
//   const XmlDocument doc = read_xml(svg);
//   ASSERT_EQ(doc.error, "");
//   for (const XmlElement* band : doc.all("rect", "class", "band")) ... band->attribute("data-from") ...
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // the element's own text, entities decoded
  int parent = -1;   // index in XmlDocument::elements
  std::string attribute(const std::string& key) const {
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::string() : found->second;
  }
};

struct XmlDocument {
  std::vector<XmlElement> elements;  // in document order; [0] is the root
  std::string error;                 // empty when well-formed

  // Elements named `name`, where `key` (if given) has `value`.
  std::vector<const XmlElement*> all(const std::string& name, const std::string& key = "",
                                     const std::string& value = "") const {
    std::vector<const XmlElement*> found;
    for (const XmlElement& e : elements) {
      if (e.name == name && (key.empty() || e.attribute(key) == value)) found.push_back(&e);
    }
    return found;
  }
  // Whether `inner` lies inside `outer`.
  bool within(const XmlElement& inner, const XmlElement& outer) const {
    for (int p = inner.parent; p >= 0; p = elements[static_cast<std::size_t>(p)].parent) {
      if (&elements[static_cast<std::size_t>(p)] == &outer) return true;
    }
    return false;
  }
  // The text of `e`'s child elements named `name`, joined.
  std::string child_text(const XmlElement& e, const std::string& name) const {
    std::string text;
    for (const XmlElement& c : elements) {
      if (c.name == name && c.parent >= 0 && &elements[static_cast<std::size_t>(c.parent)] == &e) text += c.text;
    }
    return text;
  }
};

namespace xml_reader_detail {

inline bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
inline bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Checks UTF-8 and the characters XML allows; decodes entities.
inline bool decode(std::string_view raw, std::string& out, std::string& error) {
  for (std::size_t k = 0; k < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[k]);
    if (c == '<') return error = "a bare '<'", false;
    if (c == '&') {
      const std::size_t end = raw.find(';', k);
      if (end == std::string_view::npos) return error = "a bare '&'", false;
      const std::string_view entity = raw.substr(k + 1, end - k - 1);
      static const std::map<std::string_view, char> named = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      if (const auto found = named.find(entity); found != named.end()) {
        out += found->second;
      } else if (entity.size() > 1 && entity[0] == '#') {
        out += '?';  // a character reference; its value does not matter here
      } else {
        return error = "unknown entity &" + std::string(entity) + ";", false;
      }
      k = end + 1;
      continue;
    }
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return error = "a control character", false;
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || k + static_cast<std::size_t>(length) > raw.size()) return error = "bytes that are not UTF-8", false;
    char32_t point = length == 1 ? c : c & (0x7F >> length);
    for (int m = 1; m < length; ++m) {
      const auto next = static_cast<unsigned char>(raw[k + static_cast<std::size_t>(m)]);
      if ((next & 0xC0) != 0x80) return error = "bytes that are not UTF-8", false;
      point = (point << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) || point == 0xFFFE ||
        point == 0xFFFF) {
      return error = "bytes that are not UTF-8 or not an XML character", false;
    }
    out.append(raw.substr(k, static_cast<std::size_t>(length)));
    k += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace xml_reader_detail

inline XmlDocument read_xml(std::string_view text) {
  using namespace xml_reader_detail;
  XmlDocument doc;
  std::size_t pos = 0;
  const auto fail = [&](const std::string& why) {
    doc.error = why + " at byte " + std::to_string(pos);
    return doc;
  };
  if (text.starts_with("<?xml")) {
    pos = text.find("?>");
    if (pos == std::string_view::npos) return fail("an unended XML declaration");
    pos += 2;
  }
  std::vector<int> open;
  bool root_done = false;
  while (pos < text.size()) {
    const std::size_t lt = text.find('<', pos);
    const std::string_view between = text.substr(pos, (lt == std::string_view::npos ? text.size() : lt) - pos);
    std::string decoded, error;
    if (!decode(between, decoded, error)) return fail(error);
    if (open.empty()) {
      if (between.find_first_not_of(" \t\r\n") != std::string_view::npos) return fail("text outside the root");
    } else {
      doc.elements[static_cast<std::size_t>(open.back())].text += decoded;
    }
    if (lt == std::string_view::npos) break;
    pos = lt + 1;
    const bool closing = pos < text.size() && text[pos] == '/';
    if (closing) ++pos;
    const std::size_t name_begin = pos;
    if (pos >= text.size() || !name_start(text[pos])) return fail("a tag without a name");
    while (pos < text.size() && name_char(text[pos])) ++pos;
    const std::string name(text.substr(name_begin, pos - name_begin));
    if (closing) {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
      if (pos >= text.size() || text[pos] != '>') return fail("an unended closing tag");
      ++pos;
      if (open.empty() || doc.elements[static_cast<std::size_t>(open.back())].name != name) {
        return fail("</" + name + "> closes " +
                    (open.empty() ? "nothing" : "<" + doc.elements[static_cast<std::size_t>(open.back())].name + ">"));
      }
      open.pop_back();
      if (open.empty()) root_done = true;
      continue;
    }
    if (open.empty() && root_done) return fail("a second root element");
    XmlElement element;
    element.name = name;
    element.parent = open.empty() ? -1 : open.back();
    for (;;) {
      const std::size_t before = pos;
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t')) ++pos;
      if (pos >= text.size()) return fail("an unended tag");
      if (text[pos] == '>' || text.substr(pos, 2) == "/>") break;
      if (pos == before) return fail("attributes without space between them");
      const std::size_t key_begin = pos;
      if (!name_start(text[pos])) return fail("an attribute without a name");
      while (pos < text.size() && name_char(text[pos])) ++pos;
      const std::string key(text.substr(key_begin, pos - key_begin));
      if (pos + 1 >= text.size() || text[pos] != '=' || (text[pos + 1] != '"' && text[pos + 1] != '\'')) {
        return fail("attribute " + key + " without a quoted value");
      }
      const char quote = text[pos + 1];
      const std::size_t value_end = text.find(quote, pos + 2);
      if (value_end == std::string_view::npos) return fail("an unended attribute value");
      std::string value;
      if (!decode(text.substr(pos + 2, value_end - pos - 2), value, error)) return fail(error + " in " + key);
      if (!element.attributes.emplace(key, value).second) return fail("attribute " + key + " given twice");
      pos = value_end + 1;
    }
    const bool empty = text[pos] == '/';
    pos += empty ? 2 : 1;
    doc.elements.push_back(std::move(element));
    if (empty) {
      if (open.empty()) root_done = true;
    } else {
      open.push_back(static_cast<int>(doc.elements.size() - 1));
    }
  }
  if (!open.empty()) return fail("<" + doc.elements[static_cast<std::size_t>(open.back())].name + "> is not closed");
  if (!root_done) return fail("no root element");
  return doc;
}
