#pragma once

#include <string>

// The registry's access lists for the window tests' stores, in a source of
// their own: windows.h in a test would turn names such as GetDateFormat
// into its macros.
namespace testing_support {

// This process's number, for key names no other test program has.
unsigned long ThisProcessId();

// Makes the key named as regedit names it (HKEY_CURRENT_USER\Software\...)
// if it is missing, and gives it and every key below it an access list by
// which everyone may read and nobody may set a value, make a subkey or
// delete.
void MakeKeyTreeReadOnly(const std::string& key);

// Makes that key (if it is missing) and every key below it volatile, with
// their values: kept in memory only, and no lasting key can be made below
// them.
void MakeKeyTreeVolatile(const std::string& key);

// Whether this registry refuses to make or delete a key below a key made
// read-only as above. Wine's does not: it checks a key's access list only
// when the key itself is opened.
bool ReadOnlyKeysHold();

// Deletes that key with everything below it, whatever their access lists.
void DeleteKeyTree(const std::string& key);

}  // namespace testing_support
