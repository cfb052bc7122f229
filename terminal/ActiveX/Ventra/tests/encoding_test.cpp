// Byte-exact checks of the form, change-set and display-command encodings, the frame codec, the
// decoders of what terminals send, and the code page conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ventra/code_page.h"
#include "ventra/form_builder.h"
#include "ventra/form_data.h"
#include "ventra/frame_codec.h"

namespace ventra {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Joins the payloads with a "|" after each, so one comparison also shows where the pieces split. A
// result of "" means Finish produced no payloads.
std::string Finish(FormBuilder& b, int active, bool large) {
  FinishedForm f;
  EXPECT_EQ(b.Finish(active, large, f), 0);
  EXPECT_EQ(f.large, large);
  std::string all;
  for (const auto& p : f.payloads) all += p + "|";
  return all;
}

TEST(FormEncoding, FullFormIsByteExact) {
  FormBuilder b;
  b.Begin(5, 0x10);
  EXPECT_EQ(b.ChooseFont(1, true), 0);
  // The control byte 0x02 is sent as 0x7F.
  EXPECT_EQ(b.PutText("Ab\x02\n"sv), 0);
  EXPECT_EQ(b.PutEditBox(70, "12"sv, 0), 0);           // flags without 0xE0 bits: f = 0x80
  EXPECT_EQ(b.PutEditBox(3, std::nullopt, 0x1A0), 1);  // f = 0x1A0: bit 8 travels in b2
  EXPECT_EQ(b.PutButton(33, "OK"sv, 0x40), 2);
  EXPECT_EQ(b.PutComboBox(9, "a\rb"sv, 0x2C), 3);
  EXPECT_EQ(b.PutSpecial("sp"sv), 0);
  EXPECT_EQ(b.KeybCommand(0x131, 2, 5), 0);  // flags below 32 travel as 0x80
  EXPECT_EQ(b.KeybCommand('2', 3, 0xA0), 0);
  EXPECT_EQ(b.StartFormDisplayCommands(true), 0);
  EXPECT_EQ(b.DisplayClear(), 0);
  std::string content = "\x06R1"s + "Ab\x7F\n" +
                        "\x01\x80\x86\x80"
                        "12\x01" +
                        "\x01\xA0\xC3\x80\x01" + "\x02\x41OK\x01" +
                        "\x03\x29"
                        "a\rb\x01" +
                        "\x05sp\x01" +
                        "\x04\x31\x80\x82"
                        "2\xA0\x83\x01" +
                        "\x06S\x1Bt";
  // Under 57 bytes, the content fits in a single small piece.
  ASSERT_LT(content.size(), 57u);
  // The small form starts with "F". Its first byte carries 0x80, the flags 0x10 and both piece
  // bits 0x03, giving 0x93. 0x85 is 0x80 | form id 5. Finish ends building.
  EXPECT_EQ(Finish(b, 33, false), "F\x93\x81\x85"s + content + "|");
  EXPECT_FALSE(b.building());

  FormBuilder large;
  large.Begin(5, 0x10);
  large.PutText("x"sv);
  // A large form has no "F" and is never split into pieces.
  EXPECT_EQ(Finish(large, 2, true), "\x93\x82\x85x|"s);
}

TEST(FormEncoding, PiecesOfFiftySevenBytes) {
  FormBuilder b;
  b.Begin(1, 0x02);  // the last-piece bit of the flags never leaks into the first piece
  // 58 bytes exceed the 57-byte piece, so the first piece carries 57 bytes and the second carries
  // 1.
  b.PutText(std::string(58, 'x'));
  FinishedForm f;
  ASSERT_EQ(b.Finish(0, false, f), 0);
  ASSERT_EQ(f.payloads.size(), 2u);
  // The first piece has bit 0x01 (0x81) and the last has bit 0x02 (0x82).
  EXPECT_EQ(f.payloads[0], "F\x81\x80\x81"s + std::string(57, 'x'));
  EXPECT_EQ(f.payloads[1], "F\x82\x80\x81x"s);

  b.Begin(1, 0);
  b.PutText(std::string(57, 'y'));
  ASSERT_EQ(b.Finish(0, false, f), 0);
  ASSERT_EQ(f.payloads.size(), 1u);
  EXPECT_EQ(f.payloads[0].substr(0, 2), "F\x83"s);  // a single piece carries both bits
}

TEST(FormEncoding, EmptyForm) {
  FormBuilder b;
  b.Begin(7, 0);
  // An empty small form yields no payload, but an empty large form still yields its header.
  EXPECT_EQ(Finish(b, 0, false), "");
  b.Begin(7, 0);
  EXPECT_EQ(Finish(b, 0, true), "\x83\x80\x87|"s);
  EXPECT_EQ(b.Finish(0, false, *std::make_unique<FinishedForm>()), -1);  // nothing being built
}

// Before Begin, building calls give -1. ChooseFont checks its range first, as the existing comment
// notes.
TEST(FormEncoding, RefusalsAndLimits) {
  FormBuilder b;
  EXPECT_EQ(b.PutText("x"sv), -1);
  EXPECT_EQ(b.ChooseFont(0, true), -1);
  EXPECT_EQ(b.ChooseFont(10, true), -4);  // the range is checked before the form state
  b.Begin(1, 0);
  // ChooseFont(…, false) right after Begin gives -200. Empty or absent text adds nothing, so a
  // font may still be chosen afterwards, but after "a" it gives -201.
  EXPECT_EQ(b.ChooseFont(0, false), -200);
  EXPECT_EQ(b.PutText(""sv), 0);
  EXPECT_EQ(b.PutText(std::nullopt), 0);
  EXPECT_EQ(b.ChooseFont(0, true), 0);
  b.Begin(1, 0);
  EXPECT_EQ(b.PutText("a"sv), 0);
  EXPECT_EQ(b.ChooseFont(0, true), -201);

  b.Begin(1, 0);
  EXPECT_EQ(b.PutEditBox(169, ""sv, 0), -4);
  EXPECT_EQ(b.PutEditBox(0, ""sv, 0), -4);
  // An edit box of width 2 cannot hold "abc". A button needs text of at most 50 characters.
  EXPECT_EQ(b.PutEditBox(2, "abc"sv, 0), -4);
  EXPECT_EQ(b.PutButton(1, std::nullopt, 0), -4);
  EXPECT_EQ(b.PutButton(1, std::string(51, 'b'), 0), -4);
  EXPECT_EQ(b.PutComboBox(1, std::string(501, 'c'), 0), -4);
  EXPECT_EQ(b.PutSpecial(std::string(31, 's')), -4);
  EXPECT_EQ(b.KeybCommand(0x100, 1, 0), -4);
  EXPECT_EQ(b.PutText(std::string(510, 't')), -4);
  // Buttons, edit boxes and combo boxes share 32 indices, 0 to 31. After that all three kinds give
  // -5, while text and specials are still accepted.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(b.PutButton(1, ""sv, 0), i);
  EXPECT_EQ(b.PutButton(1, ""sv, 0), -5);
  EXPECT_EQ(b.PutEditBox(1, ""sv, 0), -5);
  EXPECT_EQ(b.PutComboBox(1, ""sv, 0), -5);
  EXPECT_EQ(b.PutText("t"sv), 0);
  EXPECT_EQ(b.PutSpecial("s"sv), 0);
}

TEST(FormEncoding, TotalRuleCountsAllThreeBuffers) {
  FormBuilder b;
  b.Begin(1, 0);
  ASSERT_EQ(b.PutText(std::string(500, 'a')), 0);  // form buffer: 503
  ASSERT_EQ(b.KeybCommand('1', 1, 0), 0);          // + 2 placeholders + 3 = 508
  EXPECT_EQ(b.PutText("a"sv), 0);                  // 509
  EXPECT_EQ(b.PutText("a"sv), -3);                 // 510 reaches the limit
  EXPECT_EQ(b.KeybCommand('2', 2, 0), -3);
  // Display commands add to the same 510-byte total.
  ASSERT_EQ(b.StartFormDisplayCommands(true), 0);
  EXPECT_EQ(b.DisplayNewLine(), -3);  // placeholders + LF
  FinishedForm f;
  ASSERT_EQ(b.Finish(0, true, f), 0);
  EXPECT_EQ(f.payloads[0].size(), 509u);  // "@F" + 509 bytes: the largest large frame

  b.Begin(1, 0);
  for (int i = 0; i < 41; ++i) ASSERT_EQ(b.KeybCommand('k', i, 0), 0) << i;  // 2 + 123 = 125
  EXPECT_EQ(b.KeybCommand('k', 41, 0), -3);                                  // 128 is not below 128
}

// Without an open change set, SetEditBox and ChangeComboBox give -1.
TEST(ChangeSet, Encoding) {
  FormBuilder b;
  EXPECT_EQ(b.SetEditBox(0, "x"), -1);
  EXPECT_EQ(b.ChangeComboBox(0, 1), -1);
  b.OpenChangeSet();
  EXPECT_EQ(b.SetEditBox(33, "ab"), 0);
  EXPECT_EQ(b.ChangeComboBox(2, 9), 0);
  // 0x84 is 0x80 | 4. Each entry ends in 0x81, and edit box text ends in CR.
  EXPECT_EQ(b.CloseChangeSet(0x23, 4),
            "E\xE3\x84\x81"
            "ab\r\x82\x81"s);
  EXPECT_FALSE(b.change_set_open());
  EXPECT_EQ(b.CloseChangeSet(0, -1), "E\x80\x80"s);  // no open set: an empty fresh one

  b.OpenChangeSet();
  EXPECT_EQ(b.SetEditBox(0, std::string(57, 'z')), -3);  // 3 + 57 + 4 = 64
  EXPECT_EQ(b.SetEditBox(0, std::string(56, 'z')), 0);
  EXPECT_EQ(b.ChangeComboBox(0, 0), -3);           // 61 + 4 = 65
  EXPECT_LE(b.CloseChangeSet(0, -1).size(), 62u);  // fits a numbered frame
}

// Display commands give -202 until StartDisplayBatch. Range errors give -4 before anything is
// appended.
TEST(DisplayCommands, EncodingAndModes) {
  FormBuilder b;
  EXPECT_EQ(b.DisplayNewLine(), -202);
  std::string batch;
  EXPECT_EQ(b.TakeDisplayBatch(batch), -202);
  b.StartDisplayBatch();
  EXPECT_EQ(b.DisplayChooseFont(16, 0), -4);
  EXPECT_EQ(b.DisplayChooseFont(2, 4), -4);
  EXPECT_EQ(b.DisplaySetWrapMode(3), -4);
  EXPECT_EQ(b.DisplaySetLineHeight(64, 0), -4);
  EXPECT_EQ(b.DisplayShowBitmap(0, 0, 16, 0), -4);
  EXPECT_EQ(b.DisplayFillRect(0, 0, 0, 0, 3), -4);
  EXPECT_EQ(b.DisplayText(std::nullopt), -4);
  EXPECT_EQ(b.DisplayText(std::string(512, 'x')), -4);
  ASSERT_EQ(b.DisplayText("a\x01"sv), 0);
  ASSERT_EQ(b.DisplayNewLine(), 0);
  ASSERT_EQ(b.DisplayClear(), 0);
  ASSERT_EQ(b.DisplayClearLine(), 0);
  ASSERT_EQ(b.DisplaySetCursorPos(40, -3), 0);
  ASSERT_EQ(b.DisplaySetCursorPixelPos(-200, 500), 0);
  ASSERT_EQ(b.DisplaySetRelativeCursorPixelPos(-1, 2), 0);
  ASSERT_EQ(b.DisplayShowCursor(true), 0);
  ASSERT_EQ(b.DisplayShowCursor(false), 0);
  ASSERT_EQ(b.DisplayChooseFont(2, 3), 0);
  ASSERT_EQ(b.DisplaySetWrapMode(2), 0);
  ASSERT_EQ(b.DisplaySetLineHeight(10, 7), 0);
  ASSERT_EQ(b.DisplayShowBitmap(1, 2, 15, 2), 0);
  ASSERT_EQ(b.DisplayFillRect(0, 7, 128, 8, 1), 0);
  ASSERT_EQ(b.TakeDisplayBatch(batch), 0);
  EXPECT_EQ(batch,
            "a\x7F\n\x1Bt\x1B"
            "C\x1B=\x5F\x40\x1BP\x01\xFF\x1Bp\x5F\x62\x1Bs\x1Bh"
            "\x1B"
            "F\x72\x1BW2\x1BL\x4A\x67\x1B"
            "B\x6F\x61\x62\x1BR1\x60\x67\xE0\x68"s);
  // TakeDisplayBatch ends the batch, so a second take gives -202.
  EXPECT_EQ(b.TakeDisplayBatch(batch), -202);

  b.StartDisplayBatch();
  ASSERT_EQ(b.DisplayText(std::string(509, 'x')), 0);
  // 509 bytes plus a newline would pass the batch limit, which gives its own code, -203.
  EXPECT_EQ(b.DisplayNewLine(), -203);
}

TEST(DisplayCommands, StateTransitions) {
  FormBuilder b;
  b.Begin(1, 0);
  b.StartDisplayBatch();  // abandons the form
  EXPECT_EQ(b.PutText("x"sv), -1);
  b.OpenChangeSet();  // ends the batch
  EXPECT_EQ(b.DisplayNewLine(), -202);
  b.Begin(1, 0);  // closes the change set
  EXPECT_EQ(b.SetEditBox(0, "x"), -1);
  // Right after Begin, StartFormDisplayCommands(false) gives the same -200 as ChooseFont(…,
  // false).
  EXPECT_EQ(b.StartFormDisplayCommands(false), -200);
  EXPECT_EQ(b.DisplayNewLine(), -202);
}

TEST(FrameCodec, FramesAndGreeting) {
  // Control frames are "#", a letter, the payload and a NUL. Numbered frames carry the number as
  // the byte (130 → 0x82), and large frames start with "@".
  EXPECT_EQ(ControlFrame('A', "\x85"), "#A\x85\0"s);
  EXPECT_EQ(NumberedFrame(130, "X"), "#\x82X\0"s);
  EXPECT_EQ(LargeFrame('W', "hi"), "@Whi\0"s);
  std::tm t{};
  t.tm_hour = 7, t.tm_min = 5, t.tm_sec = 9, t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 31;
  // After the seconds come hour, minute, second, tm_year - 100 (126 → 26), month and day, each
  // separated by a space. The flag chooses F or I.
  EXPECT_EQ(HostClockFrame(true, 1700000000, t), "#F1700000000 7 5 9 26 0 31\0"s);
  EXPECT_EQ(HostClockFrame(false, 1, t)[1], 'I');
  // The flag chooses f or i, and the seconds are padded with spaces ("42" plus three).
  EXPECT_EQ(HostSecondsFrame(true, 42), "#f42   \0"s);
  EXPECT_EQ(HostSecondsFrame(false, 42), "#i42   \0"s);

  // The first 12 characters are the identifier. Name, version and date follow, separated by CR,
  // and anything after them is ignored.
  Greeting g = ParseGreeting("0011223344AAName\r1.2\r2024-01-01\rjunk");
  EXPECT_EQ(g.identifier, "0011223344AA");
  EXPECT_EQ(g.name, "Name");
  EXPECT_EQ(g.version, "1.2");
  EXPECT_EQ(g.date, "2024-01-01");
  g = ParseGreeting("0011223344AA" + std::string(30, 'n'));
  // The name is cut to 20 characters. Missing version and date become "N/A".
  EXPECT_EQ(g.name, std::string(20, 'n'));
  EXPECT_EQ(g.version, "N/A");
  EXPECT_EQ(g.date, "N/A");
  EXPECT_EQ(ParseGreeting(GreetingPayload({"ABCDEFABCDEF", "T1", "v", "d"})).date, "d");
}

// A frame ends at a NUL and must start with "#". Its bytes before the NUL may number 64 at most,
// so 63 'a' after "#" passes and 64 do not. A bad frame discards the whole buffer, including any
// valid frames that follow it, while an unfinished tail is kept.
TEST(FrameCodec, ReceiveBufferSplitsAndDiscardsGarbage) {
  struct Case {
    std::string input;
    std::vector<std::string> frames;
    std::size_t left;
  };
  const Case cases[] = {
      {"#A\x81\0#\x82X\0#\x83"s, {"#A\x81", "#\x82X"}, 2},
      {"xyz\0#\x82X\0"s, {}, 0},                    // not "#": everything goes
      {"\0#\x82X\0"s, {}, 0},                       // empty frame
      {"#" + std::string(64, 'a') + "\0"s, {}, 0},  // 65 bytes before the NUL
      {"#" + std::string(63, 'a') + "\0"s, {"#" + std::string(63, 'a')}, 0},
      {"#" + std::string(70, 'a'), {}, 0},   // too long even without its NUL
      {"#\0#A\x81\0"s, {"#", "#A\x81"}, 0},  // "#" alone is a frame: its handler must cope
  };
  for (const Case& c : cases) {
    ReceiveBuffer buffer;
    buffer.Append(c.input);
    std::vector<std::string> frames;
    std::string frame;
    ReceiveBuffer::Result r;
    while ((r = buffer.Next(frame)) == ReceiveBuffer::Result::kFrame) frames.push_back(frame);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(buffer.size(), c.left);
  }
}

TEST(FrameCodec, PortDataAndCredits) {
  std::string all_ff(1000, '\xFF');
  // NUL is escaped as FF 20 and FF as FF FF, so 1000 bytes of FF double to 2000 bytes.
  EXPECT_EQ(EscapePortData(all_ff).size(), 2000u);
  EXPECT_EQ(EscapePortData("a\0\xFF"s), "a\xFF\x20\xFF\xFF"s);
  // A lone FF at the end is dropped: "b\xFF" gives "b".
  EXPECT_EQ(UnescapePortData("a\xFF\x20\xFF\xFF\xFF"
                             "b\xFF"s),
            "a\0\xFF"
            "b"s);
  EXPECT_EQ(UnescapePortData(EscapePortData(all_ff)), all_ff);

  // Each byte carries 7 bits, low byte first: 5 + 2·128 = 261. Only FF FF means -1, while FF 80
  // decodes to 127.
  EXPECT_EQ(DecodeCredit14('\x85', '\x82'), 2 * 128 + 5);
  EXPECT_EQ(DecodeCredit14('\xFF', '\xFF'), -1);
  EXPECT_EQ(DecodeCredit14('\xFF', '\x80'), 127);
  EXPECT_EQ(DecodeCredit8('\xFF'), -1);
  EXPECT_EQ(DecodeCredit8('\x10'), 16);
  std::string c = EncodeCredit14(1000);
  EXPECT_EQ(DecodeCredit14(c[0], c[1]), 1000);
  EXPECT_EQ(DecodeCredit8(EncodeCredit8(-1)), -1);
}

TEST(TerminalPayloads, ShortAndOddPayloadsDecodeAsFarAsTheyReach) {
  EXPECT_FALSE(ParseAcknowledgement(""));
  std::optional<Acknowledgement> ack = ParseAcknowledgement("\x85");
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->number, 5);
  EXPECT_FALSE(ack->inputs);
  EXPECT_FALSE(ack->credits[0]);
  // After the number comes an inputs byte (0xFF gives 15), then two credit bytes per port. Port 1
  // has only one byte here, so it stays empty.
  ack = ParseAcknowledgement("\x85\xFF\x81\x80\xFF"s);  // inputs, port 0, half of port 1
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->inputs, 15);
  EXPECT_EQ(ack->credits[0], 1);
  EXPECT_FALSE(ack->credits[1]);
  // The third credit comes from a single byte, so the trailing FF alone gives -1, while 82 81
  // gives 2 + 128 = 130.
  ack = ParseAcknowledgement("\x85\x80\xFF\xFF\x82\x81\xFF"s);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->credits[0], -1);
  EXPECT_EQ(ack->credits[1], 130);
  EXPECT_EQ(ack->credits[2], -1);

  struct ModelCase {
    std::string payload, model, driver;
  };
  // The model runs up to the first CR and is cut to 20 characters. The driver lies between the
  // first and second CR.
  const ModelCase models[] = {{"", "", ""},
                              {"TRV05", "TRV05", ""},
                              {"TRV05\r", "TRV05", ""},
                              {"\rgdrv128x64\rmore", "", "gdrv128x64"},
                              {std::string(30, 'm'), std::string(20, 'm'), ""}};
  for (const ModelCase& c : models) {
    TerminalModel m = ParseModel(c.payload);
    EXPECT_EQ(m.model + "|" + m.driver, c.model + "|" + c.driver) << c.payload;
  }

  EXPECT_FALSE(ParsePortData("D\x80"));  // too short to carry data
  EXPECT_FALSE(ParsePortData("X\x80\x80data"));
  // 0x82 gives port 2. A form byte below 0x80 means no form, and the data is unescaped.
  std::optional<PortData> port = ParsePortData(
      "D\x82\x05"
      "a\xFF\x20"s);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->port, 2);
  EXPECT_EQ(port->form_id, -1);  // below 0x80: no form
  EXPECT_EQ(port->bytes, "a\0"s);

  // Identifier and name come back empty, while version and date become "N/A". A short identifier
  // is kept as it is.
  Greeting g = ParseGreeting("");
  EXPECT_EQ(g.identifier + g.name + g.version + g.date, "N/AN/A");
  g = ParseGreeting("0011");
  EXPECT_EQ(g.identifier, "0011");
}

TEST(FormData, PartsCollectTheTextBelowItsLimit) {
  EXPECT_FALSE(ParseFormDataPart("M\x81"));
  EXPECT_FALSE(ParseFormDataPart("D\x81\x81text"));
  // 0x82 and 0x83 give code 2 and form 3.
  std::optional<FormDataPart> part = ParseFormDataPart("N\x82\x83tail");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->kind, 'N');
  EXPECT_EQ(part->code, 2);
  EXPECT_EQ(part->form_id, 3);
  EXPECT_EQ(part->text, "tail");

  FormDataText text;
  // Add returns true only once a part completes the text. M and L parts keep collecting, 2 + 200 +
  // 53 = 255 bytes completes with N, and an N that would make 256 is dropped. O and R replace the
  // text with their own.
  EXPECT_FALSE(text.Add({'M', 0, 0, "1\r"}));
  EXPECT_FALSE(text.Add({'L', 0, 0, std::string(200, 'a')}));
  EXPECT_FALSE(text.Add({'N', 0, 0, std::string(54, 'b')}));  // would reach 256: dropped
  EXPECT_TRUE(text.Add({'N', 0, 0, std::string(53, 'b')}));
  EXPECT_EQ(text.text().size(), 255u);
  EXPECT_TRUE(text.Add({'O', 0, 0, "x"}));  // a new form's data is measured alone
  EXPECT_EQ(text.text(), "x");
  EXPECT_TRUE(text.Add({'R', 0, 0, "done"}));
  EXPECT_EQ(text.text(), "done");
}

TEST(FormData, FieldsAndTheLeadingTimeStamp) {
  struct Case {
    std::string data;
    int index;
    std::optional<std::string> field;
  };
  // Index -1 formats the leading seconds as UTC YYYYMMDDhhmmss. Without a CR the whole data comes
  // back. Other indices count the fields after the stamp, and one out of range gives nullopt.
  const Case cases[] = {
      {"0\rABC", -1, "19700101000000"},
      {"1700000000\rA\rB", -1, "20231114221320"},
      {"no stamp", -1, "no stamp"},
      {"junk\rA", -1, "19700101000000"},              // no number: 0 seconds
      {"99999999999999999999\rA", -1, std::nullopt},  // beyond any calendar
      {"0\rABC", 0, "ABC"},
      {"0\rABC", 1, std::nullopt},
      {"0\rA\r\rD", 1, ""},
      {"0\rA\r\rD", 2, "D"},
      {"0\rABC", -2, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FormDataField(c.data, c.index), c.field) << c.data;
}

// Text is converted between UTF-8 and Windows-1250. Each character without a counterpart, each
// invalid sequence and each undefined byte becomes "?".
TEST(CodePage, Windows1250RoundTrip) {
  CodePage cp("WINDOWS-1250");
  std::string czech = "Žluťoučký kůň";
  std::string wire = cp.ToWire(czech);
  EXPECT_EQ(wire, "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2"s);
  EXPECT_EQ(cp.FromWire(wire), czech);
  EXPECT_EQ(cp.ToWire("a€b☃c"),
            "a\x80"
            "b?c"s);                       // a character without a counterpart
  EXPECT_EQ(cp.ToWire("a\xC3("), "a?("s);  // invalid UTF-8
  // C1 controls without a character in the code page keep their byte value.
  EXPECT_EQ(cp.ToWire("\u0081\u0083\u0088\u0090\u0098"), "\x81\x83\x88\x90\x98"s);
  EXPECT_EQ(cp.ToWire("\xC2"), "?"s);   // a C1 control cut short is invalid UTF-8
  EXPECT_EQ(cp.FromWire("\x98"), "?");  // a byte the code page leaves undefined
  EXPECT_THROW(CodePage("NO-SUCH-CODEPAGE"), std::runtime_error);
}

// FromEnvironment reads the environment variable. An unknown name or an unset variable both fall
// back to Windows-1250.
TEST(CodePage, EnvironmentNamesAnotherCodePage) {
  ::setenv("VARDEX_TERMINAL_CODEPAGE", "ISO-8859-2", 1);
  EXPECT_EQ(CodePage::FromEnvironment()->ToWire("ť"), "\xBB");
  ::setenv("VARDEX_TERMINAL_CODEPAGE", "NO-SUCH-CODEPAGE", 1);
  EXPECT_EQ(CodePage::FromEnvironment()->ToWire("ť"), "\x9D");  // back to Windows-1250
  ::unsetenv("VARDEX_TERMINAL_CODEPAGE");
  EXPECT_EQ(CodePage::FromEnvironment()->ToWire("ť"), "\x9D");
}

}  // namespace
}  // namespace ventra
