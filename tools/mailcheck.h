#pragma once
#include <string>
#include <vector>

// "kvz mailcheck [--smtp HOST:PORT] [--pop3 HOST:PORT] [--imap HOST:PORT] [--security none|starttls|tls]
// [--ca FILE] [--user NAME]": 0 every step worked, 1 one was refused, 2 a
// wrong command line (through usageError).
int mailCheckCommand(const std::vector<std::string>& args, int (*usageError)(const std::string&));
