// The model walk: builds an adapter's description from its state record type.
#pragma once

#include "base/error.h"
#include "sdk/config.h"

namespace tpa::sdk {

// Fills `model` from the type of `data` (its values are never read).
template <class T>
Error parseStructTagsFromState(AdapterModel& model, const T& data) {
  (void)model;
  (void)data;
  return Error::New("the model description is not available for this record");
}

}  // namespace tpa::sdk
