// The one table of Windows code pages and the iconv encodings that serve them.
#include "platform/code_page_table.h"

#include <iterator>

namespace platform {

namespace {

constexpr uint16_t Question = 0x003F;
constexpr uint16_t KatakanaMiddleDot = 0x30FB;  // default of the CJK double-byte pages
// The EBCDIC pages (37, 500, 875, 1026) write their own question mark, 0x6F.

// Pages Windows has and glibc's iconv can serve. Left out on purpose:
// 1200/1201 (KERNEL32 serves UTF-16 to managed code only, so the routines
// reject them), 851 (no Windows code page), and the Mac pages of scripts
// iconv lacks (10001-10006, 10008, 10010, 10021, 10081, 10082).
const CodePageEntry codePages[] = {
    {37, "IBM037", Question, '\x6F'},       {437, "IBM437", Question, '?'},
    {500, "IBM500", Question, '\x6F'},      {708, "ASMO-708", Question, '?'},
    {737, "CP737", Question, '?'},          {775, "IBM775", Question, '?'},
    {850, "IBM850", Question, '?'},         {852, "IBM852", Question, '?'},
    {855, "IBM855", Question, '?'},         {857, "IBM857", Question, '?'},
    {858, "IBM858", Question, '?'},         {860, "IBM860", Question, '?'},
    {861, "IBM861", Question, '?'},         {862, "IBM862", Question, '?'},
    {863, "IBM863", Question, '?'},         {864, "IBM864", Question, '?'},
    {865, "IBM865", Question, '?'},         {866, "IBM866", Question, '?'},
    {869, "IBM869", Question, '?'},         {874, "CP874", Question, '?'},
    {875, "IBM875", Question, '\x6F'},      {932, "CP932", KatakanaMiddleDot, '?'},
    {936, "CP936", KatakanaMiddleDot, '?'}, {949, "CP949", KatakanaMiddleDot, '?'},
    {950, "CP950", KatakanaMiddleDot, '?'}, {1026, "IBM1026", Question, '\x6F'},
    {1250, "CP1250", Question, '?'},        {1251, "CP1251", Question, '?'},
    {1252, "CP1252", Question, '?'},        {1253, "CP1253", Question, '?'},
    {1254, "CP1254", Question, '?'},        {1255, "CP1255", Question, '?'},
    {1256, "CP1256", Question, '?'},        {1257, "CP1257", Question, '?'},
    {1258, "CP1258", Question, '?'},        {1361, "JOHAB", Question, '?'},
    {10000, "MACINTOSH", Question, '?'},    {10007, "MAC-CYRILLIC", Question, '?'},
    {10017, "MAC-UK", Question, '?'},       {10029, "MAC-CENTRALEUROPE", Question, '?'},
    {10079, "MAC-IS", Question, '?'},       {20127, "US-ASCII", Question, '?'},
    {20866, "KOI8-R", Question, '?'},       {21866, "KOI8-U", Question, '?'},
    {28591, "ISO-8859-1", Question, '?'},   {28592, "ISO-8859-2", Question, '?'},
    {28593, "ISO-8859-3", Question, '?'},   {28594, "ISO-8859-4", Question, '?'},
    {28595, "ISO-8859-5", Question, '?'},   {28596, "ISO-8859-6", Question, '?'},
    {28597, "ISO-8859-7", Question, '?'},   {28598, "ISO-8859-8", Question, '?'},
    {28599, "ISO-8859-9", Question, '?'},   {28603, "ISO-8859-13", Question, '?'},
    {28605, "ISO-8859-15", Question, '?'},  {54936, "GB18030", Question, '?'},
    {65001, "UTF-8", 0xFFFD, '?'},
};

}  // namespace

const CodePageEntry* findCodePage(unsigned int codePage) {
  for (const CodePageEntry& entry : codePages) {
    if (entry.codePage == codePage) return &entry;
  }
  return nullptr;
}

}  // namespace platform
