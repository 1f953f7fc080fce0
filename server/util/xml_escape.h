// Text written into an XML document we build (an S3 completion document, a
// WS-Management request): the five characters XML reserves become entities, so
// a value (an ETag, a host name) taken from elsewhere can never add or close an
// element.
#pragma once

#include <string>
#include <string_view>

namespace varnmoor {

// `text` with & < > " ' written as &amp; &lt; &gt; &quot; &apos;.
std::string xml_escape(std::string_view text);

}  // namespace varnmoor
