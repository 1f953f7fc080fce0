#include "stdlib_aws/http_connection.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "stdlib_aws/proxy_choice.h"
#include "stdlib_aws/thread_curl_handles.h"
#include "stdlib_aws/transport_stats.h"
#include "util/text.h"

namespace varnmoor {

namespace {

constexpr long UPLOAD_BUFFER_BYTES = 512 * 1024;

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    list = grown;
  }
};

// State shared with libcurl's callbacks during one exchange.
struct Transfer {
  RequestBody::Reader* reader = nullptr;
  HttpResponse response;
  std::exception_ptr body_failure;  // a file read that failed inside the read callback
  int sends = 0;                    // times libcurl was about to send the request
  bool resend_refused = false;      // libcurl wanted to send it again and was stopped
  bool too_large = false;           // the body passed MAX_ANSWER_BYTES
};

// Called by libcurl right before it sends the request on a new or reused
// connection. A second call within one exchange is libcurl resending on its
// own after a reused connection closed unanswered: refused.
int before_send(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  if (++transfer->sends == 1) return CURL_PREREQFUNC_OK;
  transfer->resend_refused = true;
  return CURL_PREREQFUNC_ABORT;
}

// libcurl rewinds the body only to send it again, which is refused likewise.
int rewind_body(void* user, curl_off_t, int) {
  static_cast<Transfer*>(user)->resend_refused = true;
  return CURL_SEEKFUNC_FAIL;
}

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
  auto* transfer = static_cast<Transfer*>(user);
  try {
    if (size * count > HttpConnection::MAX_ANSWER_BYTES - transfer->response.body.size()) {
      transfer->too_large = true;  // a short count aborts the transfer
      return 0;
    }
    transfer->response.body.append(data, size * count);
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
  const std::string name = ascii_lower(trim(line.substr(0, colon)));
  const std::string value(trim(line.substr(colon + 1)));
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

bool is_trust_failure(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

// A CA bundle that is missing or unreadable is named plainly, before libcurl
// reports it as a vague certificate failure.
void check_ca_bundle(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) throw TrustFailure("cannot read the CA bundle '" + path + "': " + error.message());
  if (!std::filesystem::is_regular_file(status)) throw TrustFailure("the CA bundle '" + path + "' is not a file");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw TrustFailure("cannot read the CA bundle '" + path + "': " + std::strerror(errno));
  std::fclose(file);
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

HttpConnection::HttpConnection(std::string scheme, std::string host, std::chrono::seconds timeout,
                               std::string ca_bundle, std::optional<std::chrono::milliseconds> deadline)
    : scheme_(std::move(scheme)),
      host_(std::move(host)),
      timeout_(timeout),
      ca_bundle_(std::move(ca_bundle)),
      deadline_(deadline) {
  ensure_http_initialised();
}

std::chrono::milliseconds HttpConnection::deadline_for(std::chrono::seconds timeout, std::uint64_t body_bytes) {
  const auto stalls = std::chrono::duration_cast<std::chrono::milliseconds>(timeout) * DEADLINE_STALLS;
  return stalls + std::chrono::milliseconds(body_bytes * 1000 / MIN_SEND_RATE);
}

HttpResponse HttpConnection::exchange(const std::string& method, const std::string& target, const HeaderMap& headers,
                                      const RequestBody& body) const {
  const bool tls = scheme_ != "http";
  if (tls && !ca_bundle_.empty()) check_ca_bundle(ca_bundle_);

  HeaderList header_lines;
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's spelling for a header with an empty value.
    header_lines.append(value.empty() ? name + ";" : name + ": " + value);
  }
  for (const char* suppressed : {"Accept:", "Expect:", "Transfer-Encoding:"}) header_lines.append(suppressed);
  if (!headers.contains("content-type")) header_lines.append("Content-Type:");

  const std::string url = (tls ? "https://" : "http://") + host_ + target;
  const std::unique_ptr<RequestBody::Reader> reader = body.open();
  Transfer transfer;
  transfer.reader = reader.get();
  char error_text[CURL_ERROR_SIZE] = {0};
  const long timeout_seconds = static_cast<long>(timeout_.count());

  const BorrowedCurlHandle borrowed(scheme_ + "://" + host_ + " " + ca_bundle_);
  CURL* h = borrowed.get();
  set_or_throw(curl_easy_setopt(h, CURLOPT_URL, url.c_str()), "URL");
  // Sent as signed: libcurl would otherwise squash "." and ".." segments of the
  // path (an S3 key may hold them), so another key would be asked for.
  set_or_throw(curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L), "PATH_AS_IS");
  set_or_throw(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1), "HTTP_VERSION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()), "CUSTOMREQUEST");
  // A HEAD answer announces the length of a body it does not carry: libcurl
  // must not wait for one. Both options are set every time, as the handle is
  // reused for other methods.
  const bool head = method == "HEAD";
  set_or_throw(curl_easy_setopt(h, CURLOPT_UPLOAD, head ? 0L : 1L), "UPLOAD");
  set_or_throw(curl_easy_setopt(h, CURLOPT_NOBODY, head ? 1L : 0L), "NOBODY");
  set_or_throw(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size())), "INFILESIZE");
  set_or_throw(curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body), "READFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_READDATA, &transfer), "READDATA");
  set_or_throw(curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, UPLOAD_BUFFER_BYTES), "UPLOAD_BUFFERSIZE");
  set_or_throw(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body), "WRITEFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer), "WRITEDATA");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, read_header), "HEADERFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer), "HEADERDATA");
  set_or_throw(curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_lines.list), "HTTPHEADER");
  set_or_throw(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text), "ERRORBUFFER");
  // At most one send per exchange (see the header).
  set_or_throw(curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, before_send), "PREREQFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer), "PREREQDATA");
  set_or_throw(curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, rewind_body), "SEEKFUNCTION");
  set_or_throw(curl_easy_setopt(h, CURLOPT_SEEKDATA, &transfer), "SEEKDATA");
  // The proxy is chosen here (proxy_choice.h), never by libcurl's own reading
  // of the environment: "" goes direct, and no host is exempted behind our back.
  const std::string proxy = proxy_for(scheme_, host_);
  set_or_throw(curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str()), "PROXY");
  set_or_throw(curl_easy_setopt(h, CURLOPT_NOPROXY, ""), "NOPROXY");
  // TLS: chain and host name always verified, against the given CA bundle
  // alone when there is one (no system directory beside it).
  set_or_throw(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
  set_or_throw(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
  if (!ca_bundle_.empty()) {
    set_or_throw(curl_easy_setopt(h, CURLOPT_CAINFO, ca_bundle_.c_str()), "CAINFO");
    set_or_throw(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr), "CAPATH");
  }
  // Kept-alive connections, closed when idle too long; no signals in threads.
  set_or_throw(curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(MAX_IDLE.count())), "MAXAGE_CONN");
  set_or_throw(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
  // The time-out bounds connecting and every stall of a read or write, not the
  // whole exchange: a 100 MiB part may take longer than that to send.
  set_or_throw(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout_seconds), "CONNECTTIMEOUT");
  set_or_throw(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L), "LOW_SPEED_LIMIT");
  set_or_throw(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout_seconds), "LOW_SPEED_TIME");
  // The overall deadline bounds a peer that never stalls long enough to trip
  // the time-out above but never finishes either.
  const std::chrono::milliseconds deadline = deadline_.value_or(deadline_for(timeout_, body.size()));
  set_or_throw(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count())), "TIMEOUT_MS");
  // An answer that announces its size is refused before any of it is read.
  // (A HEAD answer's length is the object's, not a body to read.)
  set_or_throw(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(head ? 0 : MAX_ANSWER_BYTES)),
               "MAXFILESIZE");
  const auto started = std::chrono::steady_clock::now();

  const CURLcode result = curl_easy_perform(h);
  long opened = 0;
  if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0) {
    transport_counters::count_connections(static_cast<std::uint64_t>(opened), tls);
  }
  if (transfer.body_failure) std::rethrow_exception(transfer.body_failure);
  if (result != CURLE_OK) {
    if (transfer.resend_refused) {
      throw NetworkFailure("the connection closed before any answer came; the request was not sent again, "
                           "as it may already have taken effect");
    }
    if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
      throw AnswerTooLarge(host_ + " sent an answer with a body above " + std::to_string(MAX_ANSWER_BYTES >> 20) +
                           " MiB; no AWS answer is that large - check the endpoint URL and any proxy in between");
    }
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    // libcurl's clock may fire the deadline a hair before ours reads it.
    const auto elapsed = std::chrono::steady_clock::now() - started + std::chrono::milliseconds(100);
    if (result == CURLE_OPERATION_TIMEDOUT && elapsed >= deadline) {
      reason = "the exchange passed its deadline of " + std::to_string((deadline.count() + 999) / 1000) +
               " s (" + reason + ")";
    }
    if (is_protocol_violation(result)) throw HttpProtocolError(reason);
    if (result == CURLE_SSL_CACERT_BADFILE && !ca_bundle_.empty()) {
      throw TrustFailure("the CA bundle '" + ca_bundle_ + "' holds no usable certificate: " + reason);
    }
    if (is_trust_failure(result)) throw TrustFailure(reason);
    throw NetworkFailure(reason);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace varnmoor
