#include "stdlib_aws/http_connection.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

#include "stdlib_aws/text_util.h"

namespace varnmoor {

namespace {

constexpr long UPLOAD_BUFFER_BYTES = 512 * 1024;

struct CurlHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

// State shared with libcurl's callbacks during one exchange.
struct Transfer {
  RequestBody::Reader* reader = nullptr;
  HttpResponse response;
  std::exception_ptr body_failure;  // a file read that failed inside the read callback
};

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return transfer->reader->read(buffer, size * count);
  } catch (...) {
    transfer->body_failure = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    static_cast<Transfer*>(user)->response.body.append(data, size * count);
    return size * count;
  } catch (...) {  // no exception may cross libcurl; a short count aborts the transfer
    return 0;
  }
}

void record_header(HttpResponse& response, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    response.headers.clear();  // a new response begins (after an interim 1xx answer)
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = wire::lower(wire::trim(line.substr(0, colon)));
  const std::string value = wire::trim(line.substr(colon + 1));
  auto [it, inserted] = response.headers.emplace(name, value);
  if (!inserted) it->second += ", " + value;
}

std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    record_header(static_cast<Transfer*>(user)->response, std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    return 0;
  }
}

bool is_protocol_violation(CURLcode code) {
  switch (code) {
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return true;
    default:
      return false;
  }
}

void set_or_throw(CURLcode code, const char* what) {
  if (code != CURLE_OK) throw std::runtime_error(std::string("libcurl refused option ") + what + ": " + curl_easy_strerror(code));
}

}  // namespace

namespace {

// libcurl's global set-up, done once per process.
CURLcode global_init_result() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

// Runs the set-up during static initialisation, before main can start a thread,
// in every program that links the transport.
[[maybe_unused]] const CURLcode INIT_AT_START = global_init_result();

}  // namespace

void ensure_http_initialised() {
  if (global_init_result() != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl could not be initialised: ") + curl_easy_strerror(global_init_result()));
  }
}

HttpConnection::HttpConnection(std::string scheme, std::string host, std::chrono::seconds timeout)
    : scheme_(std::move(scheme)), host_(std::move(host)), timeout_(timeout) {
  ensure_http_initialised();
}

HttpResponse HttpConnection::exchange(const std::string& method, const std::string& target, const HeaderMap& headers,
                                      const RequestBody& body) const {
  CurlHandle curl;
  if (curl.handle == nullptr) throw std::runtime_error("libcurl could not create a connection handle");
  CURL* h = curl.handle;

  const std::string url = (scheme_ == "http" ? "http://" : "https://") + host_ + target;
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's spelling for a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl.headers = curl_slist_append(curl.headers, line.c_str());
  }
  for (const char* suppressed : {"Accept:", "Expect:", "Transfer-Encoding:"}) {
    curl.headers = curl_slist_append(curl.headers, suppressed);
  }
  if (!headers.contains("content-type")) curl.headers = curl_slist_append(curl.headers, "Content-Type:");

  const std::unique_ptr<RequestBody::Reader> reader = body.open();
  Transfer transfer;
  transfer.reader = reader.get();
  char error_text[CURL_ERROR_SIZE] = {0};
  const long timeout_seconds = static_cast<long>(timeout_.count());

  set_or_throw(curl_easy_setopt(h, CURLOPT_URL, url.c_str()), "URL");
  set_or_throw(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1), "HTTP_VERSION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()), "CUSTOMREQUEST");
  set_or_throw(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L), "UPLOAD");
  set_or_throw(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size())), "INFILESIZE");
  set_or_throw(curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body), "READFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_READDATA, &transfer), "READDATA");
  set_or_throw(curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, UPLOAD_BUFFER_BYTES), "UPLOAD_BUFFERSIZE");
  set_or_throw(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body), "WRITEFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer), "WRITEDATA");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, read_header), "HEADERFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer), "HEADERDATA");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers), "HTTPHEADER");
  set_or_throw(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text), "ERRORBUFFER");
  // TLS: the platform's trust store, chain and host name verified.
  set_or_throw(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
  set_or_throw(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
  // One connection per exchange, never kept or shared; no signals in threads.
  set_or_throw(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L), "FORBID_REUSE");
  set_or_throw(curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L), "FRESH_CONNECT");
  set_or_throw(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
  // The time-out bounds connecting and every stall of a read or write, not the
  // whole exchange: a 100 MiB part may take longer than that to send.
  set_or_throw(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout_seconds), "CONNECTTIMEOUT");
  set_or_throw(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L), "LOW_SPEED_LIMIT");
  set_or_throw(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout_seconds), "LOW_SPEED_TIME");

  const CURLcode result = curl_easy_perform(h);
  if (transfer.body_failure) std::rethrow_exception(transfer.body_failure);
  if (result != CURLE_OK) {
    const std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    if (is_protocol_violation(result)) throw HttpProtocolError(reason);
    throw NetworkFailure(reason);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace varnmoor
