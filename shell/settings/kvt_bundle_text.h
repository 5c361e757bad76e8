#pragma once

#include <string>

// Bundle files chosen by the language setting: "languageSettingSelection"
// 1 takes the base file; otherwise "<name>_<language>" of the current
// locale's language when the bundle has it, else the base file. Empty
// when neither exists.
std::string KVTLocalizedBundleFile(const std::string& name, const std::string& type);

// The file's text with the imprint and support address of the settings
// in place of "{{imprint}}" and "{{support_email}}"; empty when the file
// cannot be read.
std::string KVTReadBundleText(const std::string& path);

// The maker's imprint block and support address: the Info.plist's
// "KVTImprint" and "KVTSupportEmail", with neutral defaults.
std::string KVTImprintText();
std::string KVTSupportEmail();

// Opens a link of a bundle page outside the application: only http,
// https, mailto and tel go to the device; false for anything else.
bool KVTOpenExternalLink(const std::string& url);
