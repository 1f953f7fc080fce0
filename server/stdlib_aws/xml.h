// XML reading for AWS answers on pugixml.
//
// xml() parses a body and renames every element to its local name (the part
// after the last "}" or ":"), so every later look-up uses plain names whatever
// namespace or prefix the service used.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace varnmoor {

// A body that is not well-formed XML where XML was expected.
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A parsed document and its root element; the root stays valid while the
// document lives. Copies share the document.
class XmlDocument {
 public:
  XmlDocument() = default;
  explicit XmlDocument(std::shared_ptr<pugi::xml_document> document);
  pugi::xml_node root() const { return root_; }

 private:
  std::shared_ptr<pugi::xml_document> document_;
  pugi::xml_node root_;
};

namespace wire {

// The part of a tag after the last "}" (and after a "prefix:").
std::string strip_ns(std::string_view tag);

// Parses `body`; throws XmlParseError when it is not well-formed XML.
XmlDocument xml(std::string_view body);

// Trimmed text of the first direct child `name` of `element`; "" for a child
// without text; `fallback` when the element is absent or has no such child.
std::string text(pugi::xml_node element, std::string_view name, const std::string& fallback = "");

// Every element named `name` in document order, `root` included, any depth.
// find_all and first walk without recursion, whatever the nesting.
std::vector<pugi::xml_node> find_all(pugi::xml_node root, std::string_view name);

// The first element (root included) named any of `names`; an empty node when none.
pugi::xml_node first(pugi::xml_node root, std::initializer_list<std::string_view> names);

// Direct children of `element` named `name`, in order.
std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name);

// The "item" children of every direct child `set` of `element` (an EC2 list
// such as tagSet), in order: only the level the answer defines, never the items
// nested inside those, so a hostile answer cannot make one item count again
// under each of its ancestors.
std::vector<pugi::xml_node> items_of(pugi::xml_node element, std::string_view set);

// The tags of an EC2 item: every item of its tagSet with a key/Key and a
// value/Value child gives {"Key": ..., "Value": ...}. Empty for an absent element.
Json tags(pugi::xml_node element);

}  // namespace wire
}  // namespace varnmoor
