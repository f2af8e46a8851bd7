#pragma once

#include "biometric/NBioAPI_Type.h"

#include <string>

namespace ridgemark::biometric {

// A template held by the library, named through the variable that holds its handle.
inline InputTemplate handleInput(NBioAPI_FIR_HANDLE& handle)
{
    InputTemplate input{};
    input.Form = InputTemplate::FormHandle;
    input.Template.Handle = &handle;
    return input;
}

// A text template of the program's own, handed to the library; the library only reads it,
// and the record is never given to NBioAPI_FreeTextFIR.
inline TextTemplateRecord ownTextRecord(const std::string& text)
{
    return TextTemplateRecord{0, const_cast<char*>(text.c_str())};
}

inline InputTemplate textInput(TextTemplateRecord& record)
{
    InputTemplate input{};
    input.Form = InputTemplate::FormText;
    input.Template.Text = &record;
    return input;
}

}  // namespace ridgemark::biometric
