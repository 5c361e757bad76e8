// kvt-backend: the sample content back end on its own.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/server/sample_backend.h"
#include "platform/base/expected.h"

namespace {

// Written only by onSignal; a volatile sig_atomic_t is what a handler may set, and main checks it
// every 100 ms.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

constexpr const char* kUsage =
    "Usage: kvt-backend [--port N] [--content DIR] [--time-zone ZONE]\n"
    "\n"
    "Serves the sample contest's content on http://127.0.0.1:N until interrupted.\n"
    "\n"
    "  --port N          the port to listen on (default 8080; 0 picks a free one)\n"
    "  --content DIR     the content folder (default: the project's sample content)\n"
    "  --time-zone ZONE  the device time zone the show dates are written in (default UTC)\n"
    "  --help            this text\n"
    "\n"
    "Options take their value after a space or an equals sign (--port=8080).\n";

std::string usage() {
  std::string text = kUsage;
  text += "\nRoutes:\n";
  // Each route SampleBackend lists is added as one indented line.
  for (const auto& route : backend::SampleBackend::routes()) text += "  " + route + "\n";
  return text;
}

base::Expected<int> parsePort(const std::string& text) {
  // Five digits at most, so stoi cannot overflow: "70000" passes the digit test and fails the
  // bound.
  const bool digits = !text.empty() && text.size() <= 5 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(text) > 65535)
    return base::Unexpected("--port takes a number from 0 to 65535, not \"" + text.substr(0, 80) +
                            "\"");
  return std::stoi(text);
}

}  // namespace

int main(int argc, char** argv) {
  backend::SampleBackend::Options options;
  options.port = 8080;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage().c_str(), stdout);
      return 0;
    }
    std::string value;
    bool inlineValue = false;
    // Splits "--port=8080" into name and value; only arguments starting with -- are split, and the
    // value may be empty.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // Anything else, positional words included, is an unknown option and exits with status 2.
    bool takesValue = arg == "--port" || arg == "--content" || arg == "--time-zone";
    if (!takesValue) {
      std::fprintf(stderr, "kvt-backend: unknown option %.80s\n%s", arg.c_str(), kUsage);
      return 2;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kvt-backend: %s needs a value\n", arg.c_str());
        return 2;
      }
      // The next argument is taken as the value even when it starts with --.
      value = argv[++i];
    }
    if (arg == "--port") {
      auto port = parsePort(value);
      if (!port) {
        std::fprintf(stderr, "kvt-backend: %s\n", port.error().c_str());
        return 2;
      }
      options.port = *port;
    }
    if (arg == "--content") options.contentDir = value;
    if (arg == "--time-zone") options.timeZone = value;
  }

  std::string error;
  // On failure, start leaves the reason in error and returns nothing.
  auto server = backend::SampleBackend::start(options, &error);
  if (!server) {
    std::fprintf(stderr, "kvt-backend: %s\n", error.c_str());
    return 1;
  }
  // Installed only once the server runs; before that an interrupt keeps its default action.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("kvt-backend: serving %s (configuration at %s/api/v1/config/base)\n",
              server->baseURL().c_str(), server->baseURL().c_str());
  std::fflush(stdout);
  while (!stopRequested) {
    struct timespec pause = {0, 100 * 1000 * 1000};
    // A signal during the sleep only cuts it short; the loop then sees the flag.
    nanosleep(&pause, nullptr);
  }
  // The server is stopped before the process returns.
  server->stop();
  return 0;
}
