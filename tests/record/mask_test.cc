// Secrets never reach a file or a log in the clear, and nothing else in a
// message changes.

#include "record/mask.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar {
namespace {

// Feeds MaskSecrets with wire messages and with broken or foreign text and compares the whole
// result, so a change outside a secret value fails as surely as a secret left in. IsSecretKey
// judges a member's name alone. Replaced builds the row with a Wi-Fi key set and fails the test if
// the passage to swap is absent; otherwise input and expected text would both stay unchanged and
// the row would pass without testing a secret.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(IsSecretKey, ByNameInAnyCase) {
  // The telling word may run into its neighbour, as in PlantPassword, so comparing whole words
  // split at underscores would not be enough.
  for (const char* key : {"password", "login_password", "plant_password", "PlantPassword", "passwd",
                          "pass", "broker_pass", "passphrase", "WLAN_PASSPHRASE", "wlan_psk",
                          "WLAN_PSK", "client_secret", "api_token"})
    EXPECT_TRUE(IsSecretKey(key)) << key;
  // A word cut short (pas, tok) or broken by another character (pa_ss, ps k) does not count.
  for (const char* key : {"", "plant_name", "login_name", "pas", "pa_ss", "wlan_essid",
                          "wlan_bssid", "plant_file", "tok", "ps k", "broker_user"})
    EXPECT_FALSE(IsSecretKey(key)) << key;
}

TEST(MaskSecrets, WhichMembersAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The mask is eight asterisks for the two characters of m9 and the ten of "long words" alike, so
  // it does not tell the length. A bare number becomes a quoted string.
  const Case cases[] = {
      {R"({"broker_pass":"m9"})", R"({"broker_pass":"********"})"},
      {R"({"passphrase": "long words"})", R"({"passphrase": "********"})"},
      {R"({"Broker_Pass":7})", R"({"Broker_Pass":"********"})"},
      {R"({"broker_user":"u","broker_host":"h"})", R"({"broker_user":"u","broker_host":"h"})"},
      // An empty secret is recorded as empty: support sees that none is set.
      {R"({"wlan_psk":"","broker_pass": "" ,"x":1})",
       R"({"wlan_psk":"","broker_pass": "" ,"x":1})"},
      {R"({"password":""})", R"({"password":""})"},
      // A blank is not empty: its length is not told either.
      {R"({"password":" "})", R"({"password":"********"})"},
      {R"({"password":"\u0000"})", R"({"password":"********"})"},
      // An empty value that the text cuts off is not known to be empty.
      {R"({"password":")", R"({"password":"********)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
    // A masked value still stands under a secret key, so a second pass meets it again and must
    // write the same mask.
    EXPECT_EQ(MaskSecrets(c.out), c.out) << c.in << ": masking twice changes nothing more";
  }
}

TEST(MaskSecrets, TheWizardsOwnMessages) {
  // The last two rows rely on wlan_psk being empty by default.
  NetworkSettings net;
  net.ip_addr = "10.0.0.7";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {WriteWire(Cmd33("admin", "s3cret")),
       R"({"cmd": 33, "arg": {"login_name": "admin", "login_password": "********"}})"},
      {WriteWire(Cmd34("Caf\xC3\xA9", "nivar123", "QUJD")),
       R"({"cmd": 34, "arg": {"plant_name": "Caf\u00e9", "plant_password": "********", )"
       R"("plant_file": "QUJD"}})"},
      // The gateway's reply to 19 holds the plant password.
      {R"({"cmd":19,"arg":{"plant_name":"Bar","plant_password":"nivar123","plant_cat":3}})",
       R"({"cmd":19,"arg":{"plant_name":"Bar","plant_password":"********","plant_cat":3}})"},
      // Its empty Wi-Fi key stays empty.
      {WriteWire(Cmd22(net)), WriteWire(Cmd22(net))},
      {Replaced(WriteWire(Cmd22(net)), R"("wlan_psk": "")", R"("wlan_psk": "k3y")"),
       Replaced(WriteWire(Cmd22(net)), R"("wlan_psk": "")", R"("wlan_psk": "********")")},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

TEST(MaskSecrets, AnyText) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"escaped quotes inside the value", R"({"password":"a\"b\\","x":1})",
       R"({"password":"********","x":1})"},
      {"escaped quote in a plain value", R"({"name":"say \"password\": no","psk":"k"})",
       R"({"name":"say \"password\": no","psk":"********"})"},
      {"key with a unicode escape", R"({"pass\u0077ord":"x", "\u0050SK":"y"})",
       R"({"pass\u0077ord":"********", "\u0050SK":"********"})"},
      {"escaped key that only looks secret", R"({"p\\assword":"x"})", R"({"p\\assword":"x"})"},
      {"blanks around the colon", "{\"psk\" \t\r\n: \n\"k\"}", "{\"psk\" \t\r\n: \n\"********\"}"},
      {"a number", R"({"token":123456,"n":1})", R"({"token":"********","n":1})"},
      {"literals", R"([{"secret":true},{"secret":null}])",
       R"([{"secret":"********"},{"secret":"********"}])"},
      {"nested object masked whole", R"({"password":{"a":"}","b":[1,{"c":2}]},"d":3})",
       R"({"password":"********","d":3})"},
      {"array masked whole", R"({"tokens":["a","b"],"d":3})", R"({"tokens":"********","d":3})"},
      {"secret inside a plain member", R"({"arg":{"list":[{"psk":"k1"},{"psk":"k2"}]}})",
       R"({"arg":{"list":[{"psk":"********"},{"psk":"********"}]}})"},
      {"cut off inside the value", R"({"password":"nivar1)", R"({"password":"********)"},
      {"cut off inside a nested value", R"({"password":{"a":[1,)", R"({"password":"********")"},
      {"cut off inside a number", R"({"token":1234)", R"({"token":"********")"},
      {"cut off before the value", R"({"password": )", R"({"password": )"},
      {"cut off inside the key", R"({"passw)", R"({"passw)"},
      {"no value", R"({"password":,"x":"y"})", R"({"password":,"x":"y"})"},
      {"a secret word as a value", R"({"kind":"password"})", R"({"kind":"password"})"},
      {"not JSON at all", "login password: hunter2 \x01\xFF", "login password: hunter2 \x01\xFF"},
      {"empty", "", ""},
      {"a lone quote", "\"", "\""},
      {"bare word stops at a quote", R"("psk":ab"cd")", R"("psk":"********""cd")"},
  };
  for (const auto& c : cases) {
    const std::string once = MaskSecrets(c.in);
    EXPECT_EQ(once, c.out) << c.what;
    EXPECT_EQ(MaskSecrets(once), once) << c.what << ": masking twice changes nothing more";
  }
}

TEST(MaskSecrets, LongTextsInOnePass) {
  // A whole plant's reply, one secret per controller: every one is caught
  // and the rest is left as it was.
  std::string in = "[", out = "[";
  // For i = 7 the input gains c7 and p7, and only p7 gives way to the mask. The numbered names
  // would reveal an entry lost or out of order.
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    in += R"({"name":"c)" + n + R"(","password":"p)" + n + "\"},";
    out += R"({"name":"c)" + n + R"(","password":"********"},)";
  }
  EXPECT_EQ(MaskSecrets(in), out);
  // Deep nesting, or an unclosed string a megabyte long, is no problem.
  const std::string deep = "{\"secret\":" + std::string(100000, '[');
  EXPECT_EQ(MaskSecrets(deep), "{\"secret\":\"********\"");
  // The string holds 1048576 characters and never closes, so the mask stays open too.
  const std::string open = "{\"password\":\"" + std::string(1 << 20, 'x');
  EXPECT_EQ(MaskSecrets(open), "{\"password\":\"********");
}

}  // namespace
}  // namespace nivar
