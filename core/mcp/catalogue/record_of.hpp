// Declares the record of an MCP type; its definition lives beside the type's other code.
#pragma once

#include "core/json/record.hpp"

#define PLIVOR_MCP_DECLARE_RECORD(T)       \
  template <>                              \
  struct RecordOf<mcp::T> {                \
    static const Record<mcp::T>& record(); \
  }
