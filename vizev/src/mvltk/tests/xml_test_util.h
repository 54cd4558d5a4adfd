// Helpers of the XML tests: a canonical form of element trees and a fixture
// that holds the shared XML grammar with a reader and a builder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mvltk/xml_reader.h"
#include "mvltk/xml_tree.h"

inline std::string trimmed(const std::string& s) {
  const char* ws = " \t\n\v\f\r";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A canonical form of a subtree: name[attr=value ...](children) for an
// element, 'text' for a text node (trimmed when asked).
inline std::string dump_xml_node(const xml_node* n, bool trim = false) {
  if (n == nullptr) return "-";
  if (xml_node_kind(n) == XML_NODE_TEXT) {
    const std::string t = xml_node_text(n);
    return "'" + (trim ? trimmed(t) : t) + "'";
  }
  std::string s = xml_node_name(n);
  if (xml_node_attribute_count(n) > 0) {
    s += "[";
    for (uint32_t i = 0; i < xml_node_attribute_count(n); ++i) {
      const xml_attribute* a = xml_node_attribute(n, static_cast<int32_t>(i));
      s += std::string(i ? " " : "") + xml_attribute_name(a) + "=" + xml_attribute_value(a);
    }
    s += "]";
  }
  if (xml_node_child_count(n) > 0) {
    s += "(";
    for (uint32_t i = 0; i < xml_node_child_count(n); ++i)
      s += std::string(i ? "," : "") +
           dump_xml_node(xml_node_child(n, static_cast<int32_t>(i)), trim);
    s += ")";
  }
  return s;
}

class XmlGrammarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_xml_grammar(); }
  static void TearDownTestSuite() { fini_xml_grammar(); }
  void SetUp() override {
    reader = new_xml_reader();
    builder = new_xml_builder();
  }
  void TearDown() override {
    free_xml_reader(reader, 0);
    free_xml_builder(builder, 0);
  }
  xml_reader* reader = nullptr;
  xml_builder* builder = nullptr;
};
