#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/web_view.h"

namespace ui {

// A page-script host that answers the small set of scripts pages and their
// drivers exchange, from the loaded document:
//   document.getElementById('id').getAttribute('name')
//   document.getElementsByName('name').length > 0     ("true" / "false")
//   document.title
//   function name(...) { ... };                        (a definition: "")
//   name('argument'); other();                          (calls, in order)
// A call runs the host's own function of that name when one is defined,
// else the page's: a form that declares it with data-function="name" is
// submitted with the argument in its data-argument field (percent-decoded
// first when the form says data-decode="uri"), when the form's action is
// on the view's page-form origin (else the page's own). Calls nobody
// answers give "".
// Main thread.
class DocumentScriptHost : public PageScriptHost {
 public:
  using Function = std::function<std::string(WebView&, const std::vector<std::string>&)>;

  void defineFunction(const std::string& name, Function function);
  // A function answering "true" when an element with this tag has a class
  // attribute containing `classPart` and inner HTML containing `htmlPart`.
  static Function anyElement(std::string tag, std::string classPart, std::string htmlPart = {});

  std::string evaluate(WebView& view, const std::string& script) override;

 private:
  std::string call(WebView& view, const std::string& name, const std::vector<std::string>& args);
  std::map<std::string, Function> functions_;
};

}  // namespace ui
