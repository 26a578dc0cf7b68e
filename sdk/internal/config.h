// The adapter's self-description: its inputs, outputs and custom types, printed
// as indented JSON when the "model" option is set.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tpa/record/record.h"

namespace tpa::sdk {

// The description of one field, for resources and for fields of custom types.
struct CustomField {
  std::string Description;
  std::string Type;
  bool IsSensitive = false;
  friend constexpr auto DescribeRecord(record::Tag<CustomField>) {
    return record::Record<CustomField>(
        "sdk.CustomField", record::Field("Description", &CustomField::Description, R"(json:"description")"),
        record::Field("Type", &CustomField::Type, R"(json:"type")"),
        record::Field("IsSensitive", &CustomField::IsSensitive, R"(json:"isSensitive,omitempty")"));
  }
};

struct AdapterConfig {
  std::vector<std::string> Command;
  std::optional<std::vector<std::string>> In;   // null until the first input is added
  std::optional<std::vector<std::string>> Out;  // null until the first output is added
  friend constexpr auto DescribeRecord(record::Tag<AdapterConfig>) {
    return record::Record<AdapterConfig>("sdk.AdapterConfig",
                                         record::Field("Command", &AdapterConfig::Command, R"(json:"command")"),
                                         record::Field("In", &AdapterConfig::In, R"(json:"in")"),
                                         record::Field("Out", &AdapterConfig::Out, R"(json:"out")"));
  }
};

struct AdapterModel {
  std::string Name;
  std::string Type;
  std::string Stage;
  AdapterConfig Config;
  std::map<std::string, std::map<std::string, CustomField>> Types;
  std::map<std::string, CustomField> Model;
  friend constexpr auto DescribeRecord(record::Tag<AdapterModel>) {
    return record::Record<AdapterModel>("sdk.AdapterModel",
                                        record::Field("Name", &AdapterModel::Name, R"(json:"name")"),
                                        record::Field("Type", &AdapterModel::Type, R"(json:"type")"),
                                        record::Field("Stage", &AdapterModel::Stage, R"(json:"stage")"),
                                        record::Field("Config", &AdapterModel::Config, R"(json:"config")"),
                                        record::Field("Types", &AdapterModel::Types, R"(json:"types")"),
                                        record::Field("Model", &AdapterModel::Model, R"(json:"model")"));
  }
};

// A fresh model: stage "STAGE_PLACE_HOLDER", the command holding the base name
// of the program's invocation path, no inputs or outputs yet, empty maps.
AdapterModel NewAdapterModel();

}  // namespace tpa::sdk
