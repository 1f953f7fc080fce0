#include "stdlib_aws/xml.h"

#include "stdlib_aws/text_util.h"

namespace varnmoor {

XmlDocument::XmlDocument(std::shared_ptr<pugi::xml_document> document)
    : document_(std::move(document)), root_(document_ ? document_->document_element() : pugi::xml_node()) {}

namespace wire {

namespace {

void rename_to_local(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string local = strip_ns(child.name());
    if (local != child.name()) child.set_name(local.c_str());
    rename_to_local(child);
  }
}

void collect(pugi::xml_node node, std::string_view name, std::vector<pugi::xml_node>& out) {
  if (node.type() == pugi::node_element && name == node.name()) out.push_back(node);
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) collect(child, name, out);
  }
}

pugi::xml_node first_child_named(pugi::xml_node element, std::string_view name) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && name == child.name()) return child;
  }
  return {};
}

}  // namespace

std::string strip_ns(std::string_view tag) {
  if (const auto brace = tag.rfind('}'); brace != std::string_view::npos) tag = tag.substr(brace + 1);
  if (const auto colon = tag.rfind(':'); colon != std::string_view::npos) tag = tag.substr(colon + 1);
  return std::string(tag);
}

XmlDocument xml(std::string_view body) {
  auto document = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result result =
      document->load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) throw XmlParseError(std::string("response is not well-formed XML: ") + result.description());
  if (!document->document_element()) throw XmlParseError("response is not well-formed XML: no root element");
  rename_to_local(*document);
  return XmlDocument(std::move(document));
}

std::string text(pugi::xml_node element, std::string_view name, const std::string& fallback) {
  if (!element) return fallback;
  const pugi::xml_node child = first_child_named(element, name);
  if (!child) return fallback;
  return trim(child.text().get());
}

std::vector<pugi::xml_node> find_all(pugi::xml_node root, std::string_view name) {
  std::vector<pugi::xml_node> out;
  if (root) collect(root, name, out);
  return out;
}

pugi::xml_node first(pugi::xml_node root, std::initializer_list<std::string_view> names) {
  if (!root) return {};
  // Depth-first, document order, root first.
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    const pugi::xml_node node = stack.back();
    stack.pop_back();
    for (const std::string_view name : names) {
      if (name == node.name()) return node;
    }
    std::vector<pugi::xml_node> kids;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) kids.push_back(child);
    }
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name) {
  std::vector<pugi::xml_node> out;
  if (!element) return out;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && name == child.name()) out.push_back(child);
  }
  return out;
}

Json tags(pugi::xml_node element) {
  Json out = Json::array();
  for (const pugi::xml_node item : find_all(element, "item")) {
    pugi::xml_node key = first_child_named(item, "key");
    if (!key) key = first_child_named(item, "Key");
    pugi::xml_node value = first_child_named(item, "value");
    if (!value) value = first_child_named(item, "Value");
    if (!key || !value) continue;
    out.push_back(Json{{"Key", trim(key.text().get())}, {"Value", trim(value.text().get())}});
  }
  return out;
}

}  // namespace wire
}  // namespace varnmoor
