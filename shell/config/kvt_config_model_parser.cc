/*
 * Parses the reply bytes as JSON, giving an absent value for empty input or a failed parse; the
 * parse error is not passed on.
 */
#include "shell/config/kvt_config_model_parser.h"

#include "platform/base/error.h"
#include "platform/base/json.h"

base::Value KVTConfigModelParser::createModelFromJSON(const base::Data& data) const {
  if (data.empty()) return {};
  base::Error error;
  base::Value object = base::JSONSerialization::JSONObjectWithData(data, 0, &error);
  if (object.isAbsent()) return {};
  return object;
}
