#include "stdlib_aws/xml.h"

#include "util/text.h"

namespace varnmoor {

// root_ is read from document_, which works because document_ is declared first and so initialised
// first. A null pointer gives an empty root.
XmlDocument::XmlDocument(std::shared_ptr<pugi::xml_document> document)
    : document_(std::move(document)), root_(document_ ? document_->document_element() : pugi::xml_node()) {}

namespace wire {

namespace {

pugi::xml_node first_element_child(pugi::xml_node node) {
  pugi::xml_node child = node.first_child();
  while (child && child.type() != pugi::node_element) child = child.next_sibling();
  return child;
}

pugi::xml_node next_element_sibling(pugi::xml_node node) {
  pugi::xml_node sibling = node.next_sibling();
  while (sibling && sibling.type() != pugi::node_element) sibling = sibling.next_sibling();
  return sibling;
}

// Calls visit(element) for `top` (when it is an element) and every element
// below it, in document order, until visit returns false. Walks the tree's own
// links instead of recursing, so a hostile answer nested 100,000 levels deep
// costs no stack.
template <typename Visit>
void for_each_element(pugi::xml_node top, Visit visit) {
  if (!top) return;
  // A document node is not an element, so it is not visited itself, but the walk still goes
  // through its children.
  if (top.type() == pugi::node_element && !visit(top)) return;
  pugi::xml_node node = first_element_child(top);
  while (node) {
    if (!visit(node)) return;
    if (pugi::xml_node child = first_element_child(node)) {
      node = child;
      continue;
    }
    // Climb until a following sibling is found, stopping at `top`.
    while (node != top) {
      if (pugi::xml_node sibling = next_element_sibling(node)) {
        node = sibling;
        break;
      }
      node = node.parent();
    }
    if (node == top) return;
  }
}

void rename_to_local(pugi::xml_node top) {
  for_each_element(top, [](pugi::xml_node element) {
    const std::string local = strip_ns(element.name());
    // Names without a prefix are left as they are, which saves a needless rewrite.
    if (local != element.name()) element.set_name(local.c_str());
    return true;
  });
}

pugi::xml_node first_child_named(pugi::xml_node element, std::string_view name) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && name == child.name()) return child;
  }
  return {};
}

}  // namespace

std::string strip_ns(std::string_view tag) {
  // The brace is cut before the colon, since a namespace URI can contain colons itself:
  // "{urn:x}p:Name" becomes "p:Name", then "Name".
  if (const auto brace = tag.rfind('}'); brace != std::string_view::npos) tag = tag.substr(brace + 1);
  if (const auto colon = tag.rfind(':'); colon != std::string_view::npos) tag = tag.substr(colon + 1);
  return std::string(tag);
}

XmlDocument xml(std::string_view body) {
  auto document = std::make_shared<pugi::xml_document>();
  // load_buffer parses a private copy, so the body may be released once this function returns.
  const pugi::xml_parse_result result =
      document->load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) throw XmlParseError(std::string("response is not well-formed XML: ") + result.description());
  if (!document->document_element()) throw XmlParseError("response is not well-formed XML: no root element");
  // Must run before the document is handed out, or look-ups would miss prefixed elements.
  rename_to_local(*document);
  return XmlDocument(std::move(document));
}

std::string text(pugi::xml_node element, std::string_view name, const std::string& fallback) {
  if (!element) return fallback;
  const pugi::xml_node child = first_child_named(element, name);
  if (!child) return fallback;
  return std::string(trim(child.text().get()));
}

std::vector<pugi::xml_node> find_all(pugi::xml_node root, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for_each_element(root, [&](pugi::xml_node element) {
    if (name == element.name()) out.push_back(element);
    return true;
  });
  return out;
}

pugi::xml_node first(pugi::xml_node root, std::initializer_list<std::string_view> names) {
  pugi::xml_node found;
  for_each_element(root, [&](pugi::xml_node element) {
    for (const std::string_view name : names) {
      if (name == element.name()) {
        found = element;
        // Returning false ends the walk, so document order decides which element wins, not the
        // order of the names.
        return false;
      }
    }
    return true;
  });
  return found;
}

std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name) {
  std::vector<pugi::xml_node> out;
  if (!element) return out;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && name == child.name()) out.push_back(child);
  }
  return out;
}

std::vector<pugi::xml_node> items_of(pugi::xml_node element, std::string_view set) {
  std::vector<pugi::xml_node> out;
  // With two sets of the same name, the items of both are joined into one list.
  for (const pugi::xml_node list : children(element, set)) {
    for (const pugi::xml_node item : children(list, "item")) out.push_back(item);
  }
  return out;
}

Json tags(pugi::xml_node element) {
  Json out = Json::array();
  for (const pugi::xml_node item : items_of(element, "tagSet")) {
    pugi::xml_node key = first_child_named(item, "key");
    // The lower-case spelling is tried first; the capitalised one counts only when it is absent.
    if (!key) key = first_child_named(item, "Key");
    pugi::xml_node value = first_child_named(item, "value");
    if (!value) value = first_child_named(item, "Value");
    // An item lacking either child is skipped, while a tag with an empty value element is kept
    // with "" as its value.
    if (!key || !value) continue;
    out.push_back(Json{{"Key", trim(key.text().get())}, {"Value", trim(value.text().get())}});
  }
  return out;
}

}  // namespace wire
}  // namespace varnmoor
