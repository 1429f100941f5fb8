// Both mail clients report their connection alike: OnConnect and OnQuit come from
// the connection, OnError from the client itself. The fixtures of their tests log
// these events the same way, with the senders checked as they come.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/LumMsg.h"

// Appends "connect", "quit" and "error <code> <text>" to `log`.
template <typename Client>
void LogConnectionEvents(Client& client, std::vector<std::string>& log) {
  client.OnConnect = [&client, &log](TObject& sender) {
    EXPECT_EQ(&sender, &client.Connection());
    log.push_back("connect");
  };
  client.OnQuit = [&client, &log](TObject& sender) {
    EXPECT_EQ(&sender, &client.Connection());
    log.push_back("quit");
  };
  client.OnError = [&client, &log](TObject& sender, int error, const std::string& msg) {
    EXPECT_EQ(&sender, &client);
    log.push_back("error " + std::to_string(error) + " " + msg);
  };
}
