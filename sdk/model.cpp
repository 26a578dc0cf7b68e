#include "tpa/sdk/internal/model.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "tpa/base/format.h"
#include "tpa/log/exported.h"
#include "tpa/sdk/type_names.h"

namespace tpa::sdk {
namespace {

using record::FieldInfo;
using record::Kind;
using record::TypeInfo;

// The description from the field's description function; a missing or unusable
// one is only a warning and leaves the description empty.
std::string DescriptionOrWarn(std::string_view dotted, const TypeInfo& parent, const FieldInfo& field) {
  Result<std::string> text = parseDescription(dotted, parent, field);
  if (!text.ok()) {
    log::Std().Warn(text.error().message());
    return {};
  }
  return std::move(text.value());
}

// Processes one task: resolves the record that the field leads to, describes
// its fields (resources or custom-type entries), queues the fields to walk
// into, and makes an annotated field a resource of its own.
Error processTask(AdapterModel& model, const bfsTask& task, std::deque<bfsTask>& queue) {
  const bool annotated = !task.Field->state.empty();
  const bool only = task.OnlyParseType;
  const TypeInfo& field_type = task.Field->type();
  const TypeInfo* ft = &field_type;
  std::string ns = task.Namespace;

  const bool array = isArrayType(*ft);
  if (array) {
    if (!annotated && !only) {
      return Errorf("parse %s of type %s error: array custom type must have state tag", task.Namespace,
                    bridgeTypeName("", *ft));
    }
    ft = ft->element();
  }
  if (ft->kind() == Kind::kReference) ft = ft->element();
  if (ft->kind() == Kind::kMap) {
    ns += ".*";
    ft = ft->element();
    if (ft->kind() == Kind::kReference) ft = ft->element();
    if (annotated) {
      return Errorf("parse %s of type %s error: map field cannot have state tag", task.Namespace,
                    bridgeTypeName("", *ft));
    }
    if (ft->kind() != Kind::kRecord) {
      return Errorf("parse %s of type %s error: map value must be a struct", task.Namespace, bridgeTypeName("", *ft));
    }
  }
  // Anything else that is not basic (other scalars, lists of them, lists of
  // lists, references to lists) cannot be walked into.
  if (ft->kind() != Kind::kRecord) {
    return Errorf("parse %s of type %s error: unsupported field type", task.Namespace, field_type.name());
  }
  if (std::find(task.Path.begin(), task.Path.end(), ft) != task.Path.end()) {
    return Errorf("parse %s of type %s error: the type contains itself", task.Namespace, ft->name());
  }

  const bool type_mode = only || annotated;
  std::map<std::string, CustomField> entries;
  std::vector<const TypeInfo*> path = task.Path;
  path.push_back(ft);
  for (const FieldInfo& g : ft->fields()) {
    const std::string key = getValidJSONTag(*ft, g);
    if (key.empty()) continue;
    const std::string full = ns.empty() ? key : Format("%s.%s", ns, key);
    if (type_mode) {
      TPA_ASSIGN_OR_RETURN(entries[key], createCustomField(full, *ft, g));
    }
    if (!isBasicType(g.type())) {
      queue.push_back(bfsTask{full, &g, ft, array || only, path});
    } else if (!type_mode) {
      TPA_RETURN_IF_ERROR(addFieldToModel(full, model, *ft, g));
    }
  }
  if (type_mode) model.Types[bridgeTypeName(ns, *ft)] = std::move(entries);
  if (only || !annotated) return {};
  // The annotated field is a resource itself: a list as it is, a record as a whole.
  return addFieldToModel(array ? ns : ns + ".*", model, *task.ParentType, *task.Field);
}

}  // namespace

Error parseStructTagsFromType(AdapterModel& model, const TypeInfo& state) {
  const TypeInfo* t = &state;
  if (t->kind() == Kind::kReference) t = t->element();
  if (t->kind() != Kind::kRecord) {
    return Errorf("The state %s should be a pointer to a struct", bridgeTypeName("", *t));
  }
  std::deque<bfsTask> queue;
  for (const FieldInfo& f : t->fields()) {
    const std::string key = getValidJSONTag(*t, f);
    // These two keys belong to the envelope, not to the adapter's data.
    if (key.empty() || key == "adapters" || key == "stages") continue;
    if (isBasicType(f.type())) return Errorf("cannot have first level resources: %s", f.name);
    // The path starts with the data record itself, so a record that directly holds its own type
    // fails at its first task.
    queue.push_back(bfsTask{key, &f, t, false, {t}});
  }
  // Taking tasks from the front lists the resources of outer records before those of deeper ones
  // at the same stage.
  while (!queue.empty()) {
    const bfsTask task = std::move(queue.front());
    queue.pop_front();
    TPA_RETURN_IF_ERROR(processTask(model, task, queue));
  }
  return {};
}

Error addFieldToModel(std::string_view dotted, AdapterModel& model, const TypeInfo& parent, const FieldInfo& field) {
  TPA_ASSIGN_OR_RETURN(const StateTag tag, getValidStateTag(dotted, field));
  if (tag.type.empty()) return Errorf("add resource '%s' to model error: should have state tag", dotted);
  std::optional<std::vector<std::string>>* list = nullptr;
  if (tag.type == "in") {
    list = &model.Config.In;
  } else if (tag.type == "out") {
    list = &model.Config.Out;
  } else {
    return Errorf("parse state type of resource '%s' error: invalid state type '%s', available types are 'in' or 'out'",
                  dotted, tag.type);
  }
  if (!list->has_value()) list->emplace();
  (*list)->emplace_back(dotted);

  CustomField entry;
  entry.IsSensitive = tag.sensitive;
  entry.Type = bridgeTypeName(dotted, field.type());
  entry.Description = DescriptionOrWarn(dotted, parent, field);
  std::string_view key = dotted;
  if (key.size() >= 2 && key.ends_with(".*")) key.remove_suffix(2);
  model.Model[std::string(key)] = std::move(entry);
  return {};
}

Result<CustomField> createCustomField(std::string_view dotted, const TypeInfo& parent, const FieldInfo& field) {
  TPA_ASSIGN_OR_RETURN(const StateTag tag, getValidStateTag(dotted, field));
  CustomField entry;
  entry.Type = bridgeTypeName(dotted, field.type());
  entry.Description = DescriptionOrWarn(dotted, parent, field);
  entry.IsSensitive = tag.sensitive;
  return entry;
}

}  // namespace tpa::sdk
