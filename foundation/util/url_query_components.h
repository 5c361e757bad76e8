#pragma once

#include <optional>

#include "platform/base/url.h"
#include "platform/base/value.h"

// dictionaryFromQueryComponents() of the URL's query; nothing when the URL
// has no query at all. Any thread.
std::optional<base::Dictionary> queryComponents(const base::URL& url);
