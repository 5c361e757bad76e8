/*
 * Resolves bundle files by the stored language choice, reads them as text with the imprint and
 * support address filled in, and sends page links to the system for a short list of URL schemes.
 * The imprint and support strings come from the main bundle's info dictionary, or from built-in
 * defaults when a key is absent or empty.
 */
#include "shell/settings/kvt_bundle_text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/locale.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "shell/localization/string_localization.h"

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains its own placeholder
  // is not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string infoString(const char* key, const char* fallback) {
  const base::Value& value = base::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  // A missing key, a non-string value or an empty string all give the fallback.
  return value.isString() && !value.string().empty() ? value.string() : fallback;
}

}  // namespace

std::string KVTLocalizedBundleFile(const std::string& name, const std::string& type) {
  auto bundle = base::Bundle::mainBundle();
  // A stored 1 always takes the base file, while any other value, including an unset 0, tries the
  // variant first. For example, "about" with language "de" looks for "about_de" before "about".
  if (base::UserDefaults::standardUserDefaults()->integerForKey(kLanguageSettingSelectionKey) != 1) {
    const std::string language = base::Locale::current().languageCode();
    if (!language.empty()) {
      std::string path = bundle->pathForResource(base::format("%@_%@", name, language), type);
      if (!path.empty()) return path;
    }
  }
  return bundle->pathForResource(name, type);
}

std::string KVTImprintText() {
  return infoString("KVTImprint", "Example Media Ltd.\n1 Sample Street\n00000 Sample Town");
}

std::string KVTSupportEmail() { return infoString("KVTSupportEmail", "support@example.org"); }

std::string KVTReadBundleText(const std::string& path) {
  if (path.empty()) return {};
  // Binary mode keeps the file's bytes unchanged, so UTF-8 text reaches the page as written.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  replaceAll(text, "{{imprint}}", KVTImprintText());
  replaceAll(text, "{{support_email}}", KVTSupportEmail());
  return text;
}

bool KVTOpenExternalLink(const std::string& url) {
  // The scheme is everything before the first colon, and it is lowercased so that "HTTPS:" passes.
  // A URL with no colon is refused.
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return false;
  return ui::Application::sharedApplication()->openURL(url);
}
