#pragma once
// Mails for the receive tests, built the way the send side composes a move
// mail (multipart/mixed, a greeting, the game file as base64), and odd ones.

#include <string>
#include <vector>

#include "pp/net/base64.h"
#include "pp/platform/ini_file.h"

namespace pp::mailplay::testmails {

// The game after 1. e4 e5 2. Nf3, as the program saves it.
inline const std::string kGame =
    "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nZeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";

struct Attachment {
  std::string name;
  std::string bytes;
  bool brokenBase64 = false;  // characters outside the alphabet
};

struct MoveMail {
  std::string headerFrom = "alice@chess.test (Alice)";
  std::string to = "bob@chess.test";
  std::string subject = "KALVORINS-EMAIL-SCHACH: S G1 - F3";
  std::string extraHeader;  // whole lines with "\r\n"
  std::string greeting = "Hallo Bob,\r\ndein Zug.\r\n";
  std::vector<Attachment> attachments{{"bob@chess.test.kvz", kGame}};
};

inline std::string compose(const MoveMail& m) {
  const std::string b = "= Multipart Boundary 1208262051";
  std::string s;
  s += m.extraHeader;
  s += "From: " + m.headerFrom + "\r\n";
  s += "To: " + m.to + "\r\n";
  s += "Subject: " + m.subject + "\r\n";
  s += "Mime-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + b + "\"\r\n\r\n";
  s += "This is a multipart MIME message.\r\n\r\n";
  s += "--" + b + "\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  s += m.greeting + "\r\n";
  for (const Attachment& a : m.attachments) {
    s += "--" + b + "\r\nContent-Type: application/octet-stream;\r\n\tname=\"" + a.name +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"" + a.name +
         "\"\r\n\r\n";
    for (const std::string& line : net::base64Lines(a.bytes)) s += (a.brokenBase64 ? "!!" + line.substr(4) + "#" : line) + "\r\n";
    s += "\r\n";
  }
  s += "--" + b + "--\r\n";
  return s;
}

inline std::string plainMail(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + "\r\nTo: bob@chess.test\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// The receive window's settings file, as a player fills it in.
inline bool writeReceiveSettings(const std::string& iniPath, const std::string& host, const std::string& port,
                                 const std::string& user, const std::string& password, const std::string& msgPath = {}) {
  IniFile ini(iniPath);
  ini.writeString("Data", "Host", host);
  ini.writeString("Data", "Port", port);
  ini.writeString("Data", "UserName", user);
  ini.writeString("Data", "Password", password);
  if (!msgPath.empty()) ini.writeString("Data", "MsgPath", msgPath);
  return ini.save();
}

}  // namespace pp::mailplay::testmails
