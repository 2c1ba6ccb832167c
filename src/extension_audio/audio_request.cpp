#include "src/extension_audio/audio_request.h"

#include <boost/beast/http/status.hpp>
#include <chrono>
#include <future>
#include <utility>

#include "src/core/ascii.h"
#include "src/core/constant_time.h"
#include "src/core/url.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell_permissions/url_pattern.h"

namespace velquist_lib::commands::extension_audio {

namespace {

namespace hc = platform::http;
namespace rl = runtime_logging;
using shell_permissions::UrlComponents;
using Clock = std::chrono::steady_clock;

constexpr std::string_view header_value_error = "failed to parse header value";

bool visible_ascii(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

std::optional<std::string> first_header(const hc::HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

struct Upstream {
  std::shared_ptr<hc::Transfer> transfer;
  hc::ResponseHead head;
};

// One GET of the current URL, waiting for its head.
core::Result<Upstream, hc::TransferError> build_upstream_audio_request(
    hc::TransferEngine& engine, const std::string& url, const std::optional<std::string>& range,
    hc::HttpVersionPolicy version) {
  hc::TransferRequest request;
  request.method = "GET";
  request.url = url;
  request.headers.emplace_back("User-Agent", std::string(audio_user_agent));
  if (range) {
    request.headers.emplace_back("Range", *range);
    request.headers.emplace_back("Accept-Encoding", "identity");
  }
  request.connect_timeout = audio_client_connect_timeout;
  request.max_redirections = 0;  // each hop passes the access check here
  request.version = version;
  std::promise<core::Result<Upstream, hc::TransferError>> answered;
  auto head = answered.get_future();
  engine.begin(std::move(request),
               [&answered](std::shared_ptr<hc::Transfer> transfer,
                           core::Result<hc::ResponseHead, hc::TransferError> got) {
                 if (!got) {
                   answered.set_value(core::fail(std::move(got).error()));
                   return;
                 }
                 answered.set_value(Upstream{std::move(transfer), std::move(*got)});
               });
  return head.get();
}

std::string status_text(int status) {
  const auto phrase = boost::beast::http::obsolete_reason(
      boost::beast::http::int_to_status(static_cast<unsigned>(status)));
  return std::to_string(status) + " " + std::string(phrase.data(), phrase.size());
}

// The hop's scheme and host for the log lines: never the port, path or query.
struct HopFacts {
  std::string scheme;
  std::string host;
  bool has_range = false;
  std::string prefix() const {
    return "scheme=" + scheme + " host=" + host + " has_range=" + (has_range ? "true" : "false");
  }
};

HopFacts hop_facts(const UrlComponents& url, bool has_range) {
  return {url.protocol, url.hostname.empty() ? "unknown" : url.hostname, has_range};
}

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

void log_audio(rl::SemanticLogKind kind, const std::string& text) {
  rl::log_semantic_event_for_target(kind, audio_media_log_target, text);
}

using Fetched = core::Result<Upstream, net::ExtensionNetworkError>;

net::ExtensionNetworkError general(std::string message) {
  return net::GeneralError{std::move(message)};
}

// The "auto" attempt, then once over HTTP/1 if its send failed.
core::Result<Upstream, std::string> send_with_fallback(const AudioMediaClients& clients,
                                                       const UrlComponents& url,
                                                       const std::optional<std::string>& range) {
  const HopFacts facts = hop_facts(url, range.has_value());
  const std::string text = shell_permissions::url_text(url);
  Clock::time_point started = Clock::now();
  auto first =
      build_upstream_audio_request(*clients.client, text, range, hc::HttpVersionPolicy::negotiate);
  if (first) return std::move(*first);
  const std::string first_error = hc::transfer_error_text(first.error());
  log_audio(rl::SemanticLogKind::degraded,
            "[audio-media] upstream request failed attempt=auto result=send-error " +
                facts.prefix() + " elapsed_ms=" + std::to_string(elapsed_ms(started)) +
                " error=" + first_error);
  started = Clock::now();
  auto second = build_upstream_audio_request(*clients.http1_client, text, range,
                                             hc::HttpVersionPolicy::http1_only);
  if (!second) {
    log_audio(rl::SemanticLogKind::degraded,
              "[audio-media] upstream request failed attempt=http1-only result=send-error " +
                  facts.prefix() + " elapsed_ms=" + std::to_string(elapsed_ms(started)) +
                  " error=" + hc::transfer_error_text(second.error()));
    return core::fail("Audio request failed: " + first_error);
  }
  log_audio(rl::SemanticLogKind::step,
            "[audio-media] upstream request completed attempt=http1-only result=response " +
                facts.prefix() + " status=" + status_text(second->head.status) +
                " elapsed_ms=" + std::to_string(elapsed_ms(started)));
  return std::move(*second);
}

Fetched fetch_upstream(const AudioMediaClients& clients, const ExtensionAudioMediaSession& session,
                       const std::optional<std::string>& range) {
  auto parsed = core::parse_url(session.url);
  if (!parsed) return core::fail(general("Invalid audio URL: " + parsed.error()));
  const UrlComponents first = shell_permissions::url_components(std::move(*parsed));
  if (!net::is_extension_network_url_allowed(first, session.network_access)) {
    return core::fail(
        net::network_permission_blocked_error(net::initial_url_not_allowed, first, first));
  }
  if (!clients.client || !clients.http1_client)
    return core::fail(general("Audio request failed: no HTTP client"));
  UrlComponents current = first;
  for (int hop = 0; hop <= max_audio_redirects; ++hop) {
    if (range && !visible_ascii(*range)) {
      return core::fail(general("Invalid audio Range header: " + std::string(header_value_error)));
    }
    auto sent = send_with_fallback(clients, current, range);
    if (!sent) return core::fail(general(std::move(sent).error()));
    Upstream upstream = std::move(*sent);
    const int status = upstream.head.status;
    const HopFacts facts = hop_facts(current, range.has_value());
    if (status >= 300 && status <= 399) {
      upstream.transfer->cancel();
      if (hop == max_audio_redirects)
        return core::fail(general("Audio request failed: too many redirects"));
      const auto location = first_header(upstream.head.headers, "location");
      if (!location) return core::fail(general("Audio redirect missing Location header"));
      if (!visible_ascii(*location)) {
        return core::fail(
            general("Invalid audio redirect Location header: " + std::string(header_value_error)));
      }
      auto next = core::parse_url(*location, &current.url);
      if (!next) return core::fail(general("Invalid audio redirect URL: " + next.error()));
      UrlComponents target = shell_permissions::url_components(std::move(*next));
      if (!net::is_extension_network_url_allowed(target, session.network_access)) {
        return core::fail(
            net::network_permission_blocked_error(net::redirect_url_not_allowed, first, target));
      }
      current = std::move(target);
      continue;
    }
    if (status < 200 || status > 299) {
      upstream.transfer->cancel();
      log_audio(rl::SemanticLogKind::degraded,
                "[audio-media] upstream request rejected result=http-status " + facts.prefix() +
                    " status=" + status_text(status));
      return core::fail(general("Audio request failed: HTTP " + status_text(status)));
    }
    const auto content_type = first_header(upstream.head.headers, "content-type");
    if (!is_playable_audio_content_type(content_type)) {
      upstream.transfer->cancel();
      const std::string value = content_type.value_or("missing");
      log_audio(rl::SemanticLogKind::degraded,
                "[audio-media] upstream request rejected result=content-type " + facts.prefix() +
                    " content_type=" + value);
      return core::fail(
          general("Audio URL did not return playable content: Content-Type " + value));
    }
    return upstream;
  }
  return core::fail(general("Audio request failed: too many redirects"));
}

AudioTextAnswer error_answer(const net::ExtensionNetworkError& error) {
  if (const auto* blocked = std::get_if<net::NetworkPermissionBlocked>(&error)) {
    const auto& url = blocked->blocked_url;
    return {403, "Network permission blocked (" + blocked->reason + "): " + url.scheme + "://" +
                     url.host + url.path};
  }
  if (const auto* general_error = std::get_if<net::GeneralError>(&error))
    return {502, general_error->message};
  return {502, std::get<net::FileAcquisitionError>(error).message};
}

}  // namespace

bool is_playable_audio_content_type(std::optional<std::string_view> content_type) {
  if (!content_type || !visible_ascii(*content_type)) return true;
  std::string_view media = content_type->substr(0, content_type->find(';'));
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  const std::string lower = core::ascii_lowercase(media);
  return lower.starts_with("audio/") || lower == "application/octet-stream" ||
         lower == "binary/octet-stream";
}

AudioAnswer serve_extension_audio_request(ExtensionAudioMediaState& state, const std::string& id,
                                          const std::string& token,
                                          const std::optional<std::string>& range) {
  if (!core::constant_time_equal(token, state.media_instance_id()))
    return AudioTextAnswer{404, std::string(audio_media_session_not_found_text)};
  const std::optional<ExtensionAudioMediaSession> session = state.touch_session(id);
  if (!session) return AudioTextAnswer{404, std::string(audio_media_session_not_found_text)};
  Fetched fetched = fetch_upstream(state.clients(), *session, range);
  if (!fetched) {
    AudioTextAnswer answer = error_answer(fetched.error());
    state.record_error(id, std::move(fetched).error());
    return answer;
  }
  AudioStreamAnswer answer;
  answer.status = fetched->head.status;
  answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
  answer.headers.emplace_back("Cache-Control", "no-store");
  for (const auto& [name, lower] :
       {std::pair{"Content-Type", "content-type"}, std::pair{"Content-Length", "content-length"},
        std::pair{"Content-Range", "content-range"}, std::pair{"Accept-Ranges", "accept-ranges"}}) {
    if (auto value = first_header(fetched->head.headers, lower))
      answer.headers.emplace_back(name, std::move(*value));
  }
  answer.transfer = std::move(fetched->transfer);
  return answer;
}

}  // namespace velquist_lib::commands::extension_audio
