#pragma once

// User defaults of the Twitter settings, shared by the shell's Twitter
// service and the screens that read the choices without it.
inline constexpr const char* kTwitterAccountIdentifierKey = "twitterAccountIdentifier";
inline constexpr const char* kTwitterAutoPostingKey = "twitterAccountAutoPosting";
inline constexpr const char* kTwitterFirstAutoPostingKey = "twitterAccountFirstAutoPosting";
