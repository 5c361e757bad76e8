#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "liveshow/model/kvt_act.h"
#include "platform/base/value.h"
#include "shell/localization/string_localization.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// Helpers the live show's view tests share.
namespace liveshowtest {

// The text of a key in the chosen language, as the views show it.
inline std::string lookup(const char* key) {
  return languageSelectedStringForKey(key).value_or(key);
}

// A scored result of the country `code`, named "Land <code>".
inline std::shared_ptr<KVTFinalResult> result(
    const std::string& code, int points, std::vector<std::shared_ptr<KVTFinalResult>> votes = {}) {
  auto r = std::make_shared<KVTFinalResult>();
  r->countryCode = code;
  r->points = points;
  r->votes = std::move(votes);
  r->infos.set("default", base::Value("Land " + code));
  return r;
}

// Registered in place of the terms screen the voting tables open.
class TermsStandIn : public KVTBaseContentViewController {};

}  // namespace liveshowtest
