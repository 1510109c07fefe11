#include "ntp/time_server.h"

#include <charconv>
#include <iterator>

namespace tks {
namespace {

std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<TimeServer> parse_time_server(std::string_view text) {
  TimeServer server;
  std::string_view host = text;
  std::string_view port;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos && text.rfind(':') == colon) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    has_port = true;
  }
  if (host.empty()) return std::nullopt;
  server.host = std::string(host);
  if (has_port) {
    const std::optional<int> number = parse_port(port);
    if (!number) return std::nullopt;
    server.port = *number;
  }
  return server;
}

std::string time_server_text(const TimeServer& server) {
  if (server.port == kNtpPort) return server.host;
  return server.host + " port " + std::to_string(server.port);
}

std::vector<std::string> time_server_texts(const std::vector<std::string>& arguments, const char* tks_ntp) {
  if (!arguments.empty()) return arguments;
  std::vector<std::string> texts;
  const std::string_view list = tks_ntp == nullptr ? "" : tks_ntp;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find_first_of(" \t,", start), list.size());
    if (end > start) texts.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  if (texts.empty()) texts.assign(std::begin(kDefaultTimeServers), std::end(kDefaultTimeServers));
  return texts;
}

}  // namespace tks
