#include "json/reader.h"

namespace tpa::json {

Error CopyValue(std::string_view, Writer&) { return Error::New("json: not implemented yet"); }

}  // namespace tpa::json
