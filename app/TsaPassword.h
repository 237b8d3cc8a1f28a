#pragma once
// The timestamp server's password when a request needs it: from the
// desktop's secret store, else asked in a password dialog and kept nowhere.

#include <optional>
#include <string>

class wxWindow;

// None when the user cancels the question.
std::optional<std::string> tsaPassword(wxWindow* parent, const std::string& url, const std::string& user);

// Whether the secret store holds a password for the server and user.
bool tsaPasswordStored(const std::string& url, const std::string& user);
