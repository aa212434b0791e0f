#include "platform/data/Variant.h"

#include <charconv>

namespace db {

std::string VarToStr(const TVariant& v) {
  struct V {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(double d) const {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
  };
  return std::visit(V{}, v);
}

const char* FieldTypeName(TFieldType t) {
  switch (t) {
    case ftString: return "ftString";
    case ftWideString: return "ftWideString";
    case ftInteger: return "ftInteger";
    case ftBoolean: return "ftBoolean";
    case ftDate: return "ftDate";
    case ftTime: return "ftTime";
    case ftDateTime: return "ftDateTime";
    case ftFloat: return "ftFloat";
    case ftUnknown: break;
  }
  return "ftUnknown";
}

}  // namespace db
