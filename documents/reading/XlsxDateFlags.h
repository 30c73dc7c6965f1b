#pragma once
#include <string_view>
#include <vector>

namespace quarvel {

// One flag per cell format of the workbook's cell-format list (the "xf" entries
// of "cellXfs", indexed like a cell's style): whether its number format shows a
// date. Built-in formats 14-22, 27-36, 45-47 and 50-58 do; a custom format does
// when, without its bracketed sections and quoted literals, it has "y" or "d"
// and neither "#" nor "0.". Linear in the part, whatever it holds.
std::vector<bool> XlsxDateFlags(std::string_view stylesXml);

// Whether the workbook counts its dates from 1904-01-01 (serial 0) instead of
// 1899-12-30: <workbookPr date1904="1"> (or "true"), as Excel for the Mac
// wrote its workbooks.
bool XlsxDate1904(std::string_view workbookXml);

}  // namespace quarvel
