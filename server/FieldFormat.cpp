/*
 * Builds the text front to back: the constructor writes the head, and numbers and dates become
 * strings that share one Add.
 */
#include "server/FieldFormat.h"

#include "base/TextUtil.h"

#include <cstdio>

namespace pw::server {

TFieldWriter::TFieldWriter(int fieldsPerRecord) {
    char head[8];
    std::snprintf(head, sizeof head, "%04d", fieldsPerRecord % 10000);
    text_ = head;
}

void TFieldWriter::Add(std::string_view value) {
    // Five digits can give no length above 99999, and a longer one would shift each field after
    // it.
    if (value.size() > MaxFieldLength) value = value.substr(0, MaxFieldLength);
    char len[8];
    std::snprintf(len, sizeof len, "%05zu", value.size());
    text_ += len;
    text_ += value;
}

void TFieldWriter::Add(long long value) {
    Add(std::to_string(value));
}

void TFieldWriter::AddDate(double value) {
    Add(FormatFixed(value, 8, false));
}

} // namespace pw::server
