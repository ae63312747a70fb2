// The commands that edit a table inside styled text. A cell passes what it does not handle to
// its table, which answers and executes them and passes them on to the host view.
#pragma once

#include "platform/gui/FrameworkTypes.h"

constexpr CommandT cmd_TableCommand1149 = 1149;
constexpr CommandT cmd_TableMergeCells = 1150;
constexpr CommandT cmd_TableSplitCells = 1151;
constexpr CommandT cmd_TableShowGrid = 1152;
constexpr CommandT cmd_TableCommand1153 = 1153;
constexpr CommandT cmd_TableCommand1154 = 1154;
constexpr CommandT cmd_TableInsertColumnBefore = 1155;
constexpr CommandT cmd_TableInsertColumnAfter = 1156;
constexpr CommandT cmd_TableInsertRowAbove = 1157;
constexpr CommandT cmd_TableInsertRowBelow = 1158;
constexpr CommandT cmd_TableDelete = 1159;
constexpr CommandT cmd_TableDeleteColumns = 1160;
constexpr CommandT cmd_TableDeleteRows = 1161;
constexpr CommandT cmd_TableDeleteCells = 1162;
constexpr CommandT cmd_TableSelectAll = 1163;
constexpr CommandT cmd_TableSelectColumns = 1164;
constexpr CommandT cmd_TableSelectRows = 1165;
constexpr CommandT cmd_TableSelectCell = 1166;
