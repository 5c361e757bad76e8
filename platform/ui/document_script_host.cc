/*
 * Answers a page script by matching the trimmed text against a few fixed forms; anything else is
 * read as a sequence of calls, each dispatched through call, which prefers functions registered
 * with defineFunction and otherwise submits a matching form of the view's document. A script that
 * fits none of the forms, or a call nobody answers, gives an empty string.
 */
#include "platform/ui/document_script_host.h"

#include <regex>

#include "platform/base/text.h"
#include "platform/net/url_parts.h"

namespace ui {

namespace {

std::string trimmed(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // Trims spaces, tabs, CR and LF from both ends; an all-whitespace string gives "".
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void DocumentScriptHost::defineFunction(const std::string& name, Function function) {
  functions_[name] = std::move(function);
}

DocumentScriptHost::Function DocumentScriptHost::anyElement(std::string tag, std::string classPart,
                                                            std::string htmlPart) {
  // Captures by value so the function outlives the arguments; an empty classPart or htmlPart
  // matches every element, since find of "" returns 0.
  return [tag, classPart, htmlPart](WebView& view, const std::vector<std::string>&) {
    auto doc = view.document();
    if (!doc) return std::string("false");
    for (const auto& e : doc->elementsByTagName(tag)) {
      if (e.attribute("class").find(classPart) != std::string::npos &&
          e.innerHTML.find(htmlPart) != std::string::npos) {
        return std::string("true");
      }
    }
    return std::string("false");
  };
}

std::string DocumentScriptHost::evaluate(WebView& view, const std::string& raw) {
  static const std::regex attribute(
      R"(^document\.getElementById\('([^']*)'\)\.getAttribute\('([^']*)'\);?$)");
  static const std::regex byName(R"(^document\.getElementsByName\('([^']*)'\)\.length > 0;?$)");
  static const std::regex callPattern(R"(^([A-Za-z_$][\w$]*)\(\s*(?:'([^']*)')?\s*\)$)");

  const std::string script = trimmed(raw);
  auto doc = view.document();
  std::smatch m;
  // Definitions are accepted and ignored: they give "" and register nothing.
  if (script.rfind("function ", 0) == 0) return "";
  if (std::regex_match(script, m, attribute)) {
    if (!doc) return "";
    auto element = doc->elementById(m[1]);
    return element ? element->attribute(m[2]) : "";
  }
  if (std::regex_match(script, m, byName)) {
    if (!doc) return "";
    return doc->elementsByName(m[1]).empty() ? "false" : "true";
  }
  if (script == "document.title" || script == "document.title;") return doc ? doc->title() : "";

  // A list of calls; the last one's result is the script's. Arguments are
  // single-quoted, so a ')' or ';' inside one belongs to it.
  std::string result;
  size_t begin = 0;
  bool quoted = false;
  for (size_t i = 0; i < script.size(); ++i) {
    // A quote toggles quoted, and only a ')' outside quotes ends a call. Example: "a('x)'); b()"
    // splits into "a('x)')" and "b()", and the result is b's.
    if (script[i] == '\'') quoted = !quoted;
    if (quoted || script[i] != ')') continue;
    std::string one = trimmed(script.substr(begin, i + 1 - begin));
    begin = i + 1;
    while (begin < script.size() && (script[begin] == ';' || script[begin] == ' ')) ++begin;
    // Set to begin - 1 so the loop's ++i resumes exactly at the next call's first character.
    i = begin - 1;
    // A malformed piece makes the whole script give "", though calls before it have already run.
    if (!std::regex_match(one, m, callPattern)) return "";
    std::vector<std::string> args;
    if (m[2].matched) args.push_back(m[2]);
    result = call(view, m[1], args);
  }
  // Leftover text after the last ')', as in "a(); b", makes the script give "".
  if (trimmed(script.substr(std::min(begin, script.size()))).size()) return "";
  return result;
}

std::string DocumentScriptHost::call(WebView& view, const std::string& name,
                                     const std::vector<std::string>& args) {
  auto own = functions_.find(name);
  if (own != functions_.end()) return own->second(view, args);
  auto doc = view.document();
  if (!doc) return "";
  // Forms and form elements are both in document order.
  const auto elements = doc->elementsByTagName("form");
  const auto& forms = doc->forms();
  const std::string& origin = view.pageFormOrigin().empty() ? doc->url() : view.pageFormOrigin();
  for (size_t i = 0; i < elements.size() && i < forms.size(); ++i) {
    const WebElement& form = elements[i];
    // The first same-origin form declaring this name is submitted and the search stops; the result
    // is "" either way.
    if (form.attribute("data-function") != name) continue;
    // A page's function posts only where the view's pages belong.
    if (!net::sameOrigin(forms[i].action, origin)) continue;
    std::map<std::string, std::string> values;
    std::string field = form.attribute("data-argument");
    // Without a data-argument attribute or an argument, the form is submitted with no values.
    if (!field.empty() && !args.empty()) {
      std::string value = args.front();
      if (form.attribute("data-decode") == "uri") {
        auto decoded = base::percentUnescaped(value);
        // Invalid percent-encoding gives "" and submits nothing.
        if (!decoded) return "";
        value = *decoded;
      }
      values[field] = value;
    }
    view.submitForm(forms[i], values);
    return "";
  }
  return "";
}

}  // namespace ui
