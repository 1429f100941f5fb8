// The work behind one press of "送信開始", each step beside an independent peer
// where one exists, so the report reads as ratios rather than absolute times.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "mail/LumMsg.h"
#include "mail/jconvert.h"
#include "platform/codepage.h"
#include "platform/fixed_text.h"
#include "reservation/compose.h"

namespace {

// A body of typical mail text: kanji, kana, half-width kana and ASCII, ~4 KiB.
std::string JapaneseText() {
  std::string line =
      platform::Utf8ToSjis("予約 ｶﾞﾝﾀﾞﾑ 録画 open 1234 ニュース７ ～ テスト\r\n").value();
  std::string text;
  while (text.size() < 4096) {
    text += line;
  }
  return text;
}

void BM_ComposeClassicManual(benchmark::State& state) {
  // Moved-in temporaries rather than literals: GCC 12 at -O2 reports a false
  // -Wmaybe-uninitialized on assigning a short literal to a string member here.
  TReservationRequest request;
  request.Mode = rmManual;
  request.ChannelItem = std::string("1");
  request.ReservationDate = {2026, 12, 24};
  request.BeginHour = std::string("21");
  request.BeginMinute = std::string("00");
  request.EndHour = std::string("21");
  request.EndMinute = std::string("30");
  request.Rate = rcSP;
  request.Audio = acFirst;
  const TChannelTable table;
  const platform::LocalDateTime now{2026, 12, 12, 13, 0, 0, 0};
  for (auto _ : state) {
    auto result = ComposeClassicCommand(request, "1234", table, now);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ComposeClassicManual);

void BM_ShiftJisToJis(benchmark::State& state) {
  const std::string text = JapaneseText();
  for (auto _ : state) {
    auto jis = ShiftJisToJis(text);
    benchmark::DoNotOptimize(jis);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ShiftJisToJis);

// The peer: glibc's converter on the same bytes (CP932 in, because the half-width
// kana and the wave dash are in the text; iconv does not widen the kana, so its
// output differs, but the work is of the same kind).
void BM_IconvCp932ToIso2022Jp(benchmark::State& state) {
  const std::string text = JapaneseText();
  iconv_t cd = iconv_open("ISO-2022-JP-3", "CP932");
  std::string out(text.size() * 4, '\0');
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    iconv(cd, &in, &in_left, &dst, &dst_left);
    benchmark::DoNotOptimize(dst);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IconvCp932ToIso2022Jp);

void BM_BuildMessage(benchmark::State& state) {
  TLumComposer composer;
  for (auto _ : state) {
    TLumMsg message;
    message.CharSet = "ISO-2022-JP";
    message.JPName = platform::Utf8ToSjis("山田 太郎").value();
    message.From = "taro@example.jp";
    message.SendTo = "recorder@example.jp";
    message.Subject = platform::Utf8ToSjis("録画予約").value();
    message.Text = {"open 1234 1 12/24 21:00 21:30 S A"};
    auto lines = composer.BuildMessage(message);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_BuildMessage);

}  // namespace
