// A reservation page: the classic command's page ("Tbs1": G-code, manual, ON TV) or
// the extended command's page ("Tbs2": G-code, manual, reservation-list query), one
// class configured by kind. It holds the reservation being entered and hands it out
// as a TReservationRequest; it composes and sends nothing itself, but tells the
// window when its send, cancel and clipboard buttons are pressed.
//
// The lists that depend on the recorder's model family come from
// reservation/model_family.h; setModelFamily() rebuilds them.
#pragma once

#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/lazy_page.h"
#include "app/text_edge.h"
#include "platform/clock.h"
#include "reservation/compose.h"
#include "reservation/model_family.h"
#include "reservation/reservation_request.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QHBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace app {

enum class ReservationKind { Classic, Extended };

// A reservation to show in manual mode, as plain values (texts CP932).
struct TManualReservation {
  std::string ChannelEntry;  // an entry of the channel list, its bytes; another selects none
  platform::LocalDate Date;
  int BeginHour = 0;  // 0..23
  int BeginMinute = 0;
  int EndHour = 0;
  int EndMinute = 0;
  std::string Title;  // the classic page's title box belongs to ON TV mode, but is filled too
};

class ReservationPage : public LazyPage {
  Q_OBJECT

 public:
  ReservationPage(ReservationKind kind, TRefusalHint refusalHint, QWidget* parent = nullptr);

  ReservationKind kind() const { return kind_; }

  // The current recorder's family: rebuilds the media and manual-rate lists (their
  // selections are lost) and shows the choices the family offers.
  void setModelFamily(int family);
  // The channel list's entries, each the file's bytes.
  void setChannelEntries(const std::vector<std::string>& entries);
  // Date picker to today, start and end lists to the current hour and minute.
  void presetDateAndTime(const platform::LocalDateTime& now);

  // Makes every control of the page, shown or not (tools that walk every control).
  void ensureAllSections();

  // Switches to manual mode and shows `reservation` in its controls; the G-code, the
  // rate and the other choices stay as they were.
  void showReservation(const TManualReservation& reservation);

  // The reservation as the page holds it now.
  TReservationRequest request();
  // Moves the focus to the control a failed check names.
  void focusInput(TComposeFocus focus);

  void setProgress(int percent);
  int progress() const;
  void setCancelEnabled(bool enabled);
  // While a send runs: the send and copy buttons (and their shortcuts) rest, so
  // nothing starts a second send or replaces the command being sent.
  void setSendLocked(bool locked);

 signals:
  void sendRequested();
  void cancelRequested();
  void copyRequested();

 protected:
  void build(QWidget* content) override;

 private:
  void buildModeGroup(QWidget* content, QVBoxLayout* column);
  void buildRateAndSoundGroups(QWidget* content, QVBoxLayout* column);
  void buildSendRow(QWidget* content, QVBoxLayout* column);
  // The sections a mode shows, made on first need.
  void ensureSchedule();
  void ensureListQuery();
  void ensureManualRateList();
  void ensureRecordingOptions();
  void showSection(QWidget* panel, bool visible, void (ReservationPage::*ensure)());
  void connectHandlers();
  void restoreTabOrder();
  void applyModelFamily();
  void applyPresetTime();

  // Visibility follows the buttons' current state, so each can run at any time.
  void refreshManualRateList();  // the manual-rate list shows only for "manual"
  void showGCodeMode();          // classic: G-code box, rate and sound
  void showManualMode();         // classic: schedule without title, rate and sound
  void showOnTvMode();           // classic: schedule with title, no rate or sound
  void refreshExtendedPanels();  // extended: panels of the chosen mode and family

  TReservationRequest classicRequest() const;
  TReservationRequest extendedRequest() const;

  const ReservationKind kind_;
  const TRefusalHint refusalHint_;
  // What the page holds before its controls exist.
  int modelFamily_ = -1;
  std::vector<std::string> channelEntries_;
  std::optional<platform::LocalDateTime> presetTime_;
  int progress_ = 0;
  bool cancelEnabled_ = true;
  bool sendLocked_ = false;

  // Both kinds.
  QRadioButton* gcodeModeRadio_ = nullptr;
  QRadioButton* manualModeRadio_ = nullptr;
  QRadioButton* thirdModeRadio_ = nullptr;  // classic: ON TV; extended: list query
  QLineEdit* gcodeEdit_ = nullptr;
  QWidget* schedulePanel_ = nullptr;
  QComboBox* channelList_ = nullptr;
  QDateEdit* datePicker_ = nullptr;
  QComboBox* beginHourList_ = nullptr;
  QComboBox* beginMinuteList_ = nullptr;
  QComboBox* endHourList_ = nullptr;
  QComboBox* endMinuteList_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLineEdit* titleEdit_ = nullptr;
  QGroupBox* rateGroup_ = nullptr;
  QRadioButton* lpRateRadio_ = nullptr;
  QRadioButton* spRateRadio_ = nullptr;
  QRadioButton* manualRateRadio_ = nullptr;
  QComboBox* manualRateList_ = nullptr;
  QHBoxLayout* rateRow_ = nullptr;
  QGroupBox* soundGroup_ = nullptr;
  QRadioButton* firstAudioRadio_ = nullptr;   // classic DD1, extended M1
  QRadioButton* secondAudioRadio_ = nullptr;  // classic DD2, extended M2
  QRadioButton* lpcmRadio_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;

  // Extended only.
  QRadioButton* a1RateRadio_ = nullptr;
  QRadioButton* a2RateRadio_ = nullptr;
  QWidget* listQueryPanel_ = nullptr;
  QCheckBox* shortLinesCheck_ = nullptr;
  QCheckBox* detailsCheck_ = nullptr;
  QComboBox* entriesPerMailList_ = nullptr;
  QWidget* recordingOptionsPanel_ = nullptr;  // options every family has
  QWidget* lineOptionsPanel_ = nullptr;       // line audio, chapters, Ｗ録
  QLabel* wRecordingLabel_ = nullptr;
  // One list per recording option, indexed by TRecordingOption.
  std::array<QComboBox*, 9> optionLists_{};
};

}  // namespace app
