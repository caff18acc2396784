// The text of a logged call.
#include <cstdio>

#include "lower/memory/handle_table.h"
#include "lower/memory/memory_volume.h"

namespace {

// How an entry's call is shown beyond its name and names: its logged numbers,
// one letter each in the order memory_volume.h lists them (x hex, d decimal,
// s signed), and its result (h a handle, x hex, d decimal).
struct Forms {
    const char* numbers;
    char result;
};

// The entries shown otherwise than with no numbers and a decimal result.
const struct {
    LowerEntry entry;
    Forms forms;
} kForms[] = {
    {LowerEntry::GetFileAttributesW, {"", 'x'}},  {LowerEntry::SetFileAttributesW, {"x", 'd'}},
    {LowerEntry::Notify, {"x", 'd'}},             {LowerEntry::FindFirstFileW, {"", 'h'}},
    {LowerEntry::CreateFileW, {"xxdx", 'h'}},     {LowerEntry::ReadFile, {"d", 'd'}},
    {LowerEntry::ReadFileWithSeek, {"dd", 'd'}},  {LowerEntry::WriteFile, {"d", 'd'}},
    {LowerEntry::WriteFileWithSeek, {"dd", 'd'}}, {LowerEntry::SetFilePointer, {"sd", 'd'}},
    {LowerEntry::DeviceIoControl, {"xdd", 'd'}},
};

Forms FormsOf(LowerEntry entry) {
    for (const auto& row : kForms) {
        if (row.entry == entry) {
            return row.forms;
        }
    }
    return {"", 'd'};
}

std::string Number(ULONGLONG value, char kind) {
    char text[32];
    if (kind == 'x' && value != 0) {
        std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    } else if (kind == 's') {
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
    }
    return text;
}

std::string Handle(ULONGLONG word) {
    if (static_cast<DWORD_PTR>(word) == reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE)) {
        return "-1";
    }
    return "h" + std::to_string(HandleNumber(static_cast<DWORD_PTR>(word)));
}

}  // namespace

std::string LoggedCall::Text() const {
    const Forms forms = FormsOf(entry);
    std::vector<std::string> arguments;
    if (EntryLevel(entry) == LowerLevel::Handle) {  // the first word is a handle, shown by its number
        arguments.push_back(Handle(first));
    }
    for (const WString& name : names) {
        arguments.push_back(ToUtf8(name));
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
        arguments.push_back(Number(numbers[i], forms.numbers[i]));
    }
    std::string line = std::string(EntryName(entry)) + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        line += (i == 0 ? "" : ", ") + arguments[i];
    }
    line += ") = " + (forms.result == 'h' ? Handle(result) : Number(result, forms.result));
    if (error != 0) {
        line += ", error " + std::to_string(error);
    }
    return line;
}
