#pragma once

#include <optional>
#include <string>

#include "platform/base/value.h"

// Hits on the default tracker (nothing before analytics is set up).
// Any thread.
void KVTSendView(const std::string& screen);
void KVTSendEvent(const std::string& category, const std::string& action,
                  const std::optional<std::string>& label, const base::Value& value);
void KVTSendSocial(const std::string& network, const std::string& action,
                   const std::optional<std::string>& target);
