// The main window: five tabs, the recorder menu, the reservation tabs and their
// clipboard buttons, the mail and recorder settings and the channel table.
//
// Every control carries its layout name as its Qt objectName. Texts cross from
// the controls (UTF-16) into the program (CP932 std::string) only in Unit1.cpp.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "mail/LumSMTP.h"  // send workflow: TLumSMTP, TLumPOP, TLumMsg
#include "platform/clock.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QWidget;

// Where the window's outside world comes from; tests give temporary files, a
// fixed clock and dialogs they can answer.
struct TForm1Environment {
  std::string SettingsPath;  // the INI file
  std::string ChannelPath;   // the ".ch" file
  std::unique_ptr<TDialogs> Dialogs;
  std::function<platform::LocalDateTime()> Clock;  // the local time
};

class TForm1 : public QMainWindow {
 public:
  explicit TForm1(TForm1Environment environment, QWidget* parent = nullptr);
  ~TForm1() override;

  // Set when the settings file existed but could not be read: the user has been
  // told, the window must not be used, and closing it saves nothing.
  bool StartupFailed() const { return startup_failed_; }

  // Window state beside the controls.
  int RecorderNo() const { return recorder_no_; }
  int ModelFamily() const { return model_family_; }
  const std::string& ReservationPassword() const { return reservation_password_; }

  // Menu, caption, offered tab and model-dependent lists from the profile controls.
  void ApplyProfiles();
  void MnuRD1Click(QAction* sender);  // all nine recorder items
  void BtnSetMenuClick();

  // Option buttons: each sets visibility from the buttons' current state.
  void RB_LPClick();
  void RB_SPClick();
  void RB_MNClick();
  void RB_LP2Click();
  void RB_SP2Click();
  void RB_MN2Click();
  void RB_GCODEClick();
  void RB_ETCClick();
  void RB_ONTVClick();
  void RB_GCODE2Click();

  // The compositions with their window glue: empty Memo1, read the tab, compose.
  // On failure the error box has been shown, the focus moved, and nullopt comes
  // back; on success Memo1 holds the command and the summary comes back.
  std::optional<std::string> ComposeClassicCommand();
  std::optional<std::string> ComposeExtendedCommand();
  using TComposition = std::optional<std::string> (TForm1::*)();

  // The command buffer, as CP932 bytes (CR LF between lines), and its lines.
  const std::string& Memo1Text() const { return memo1_text_; }
  std::vector<std::string> Memo1Lines() const;

  void BtnClip1Click();
  void BtnClip2Click();
  void About1Click();
  void Exit1Click();

  // The channel table and the two channel lists.
  void LoadChannelFile();
  bool SaveChannelFile();  // false when the file could not be written (the user was told)
  void cho1Click();
  void chS1Click();
  void BtnLoadClick();
  void BtnSaveClick();
  const std::string& ChannelFilePath() const { return env_.ChannelPath; }

  // The send workflow's entry points; see send_workflow.cpp.
  void ButtonSendClick();
  void ButtonSend2Click();
  void BtnCancelClick();
  void SendReservation(TComposition compose, QPushButton* cancelButton);

  // ---- Send workflow (send_workflow.cpp): mail components and SMTP events ----
  TLumSMTP LumSMTP1;
  TLumPOP LumPOP1;
  TLumMsg LumMsg1;
  void CreateMailComponents();  // fixed settings and event wiring, once
  void POPBEfore();
  void LumSMTP1BeforeSend(TObject& Sender);
  void LumSMTP1SendProgress(TObject& Sender, std::uint16_t Percent);
  void LumSMTP1AfterSend(TObject& Sender);
  void LumSMTP1Error(TObject& Sender, int Error, const std::string& Msg);
  void LumSMTP1Quit(TObject& Sender);
  bool Sending() const { return sending_; }  // a send runs (the buttons refuse another)

 private:
  QProgressBar* SendProgressBar() const;
  bool sending_ = false;

 public:
  // ---- End of the send workflow block ----

  // Status bar panels 0 and 1 (CP932 texts).
  void SetStatusText(int panel, const std::string& text);
  std::string StatusText(int panel) const;

  TDialogs& Dialogs() { return *env_.Dialogs; }
  platform::LocalDateTime Now() const { return env_.Clock(); }

  // The application's top-level error display: runs a handler that may reach a
  // file or the mail library and shows any exception in a modal box, so no
  // exception crosses Qt's event loop.
  void Guarded(const std::function<void()>& handler);

  // Shut-down: writes the settings and, when none exists, the channel file.
  // False when the user chose to stay after a failed save.
  bool FormClose();

  // The settings as the controls hold them now.
  TAppSettings GatherSettings() const;

  // ---- Controls, named as in the window layout ----
  QTabWidget* PageControl1 = nullptr;
  QWidget* Tbs1 = nullptr;
  QWidget* Tbs2 = nullptr;
  QWidget* TbsMail = nullptr;
  QWidget* TbsPass = nullptr;
  QWidget* TbsONTV = nullptr;
  QStatusBar* StatusBar1 = nullptr;

  QMenu* MnuChg = nullptr;
  QAction* cho1 = nullptr;
  QAction* chS1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* About1 = nullptr;
  std::array<QAction*, kRecorderCount> MnuRD{};  // MnuRD1 … MnuRD9
  QActionGroup* MnuRDGroup = nullptr;

  // First reservation tab (classic command).
  QRadioButton* RB_GCODE = nullptr;
  QRadioButton* RB_ETC = nullptr;
  QRadioButton* RB_ONTV = nullptr;
  QLineEdit* EdtGCODE = nullptr;
  QWidget* Panel1 = nullptr;
  QComboBox* CB_CH = nullptr;
  QDateEdit* DateTimePicker1 = nullptr;
  QComboBox* CB_SH = nullptr;
  QComboBox* CB_SM = nullptr;
  QComboBox* CB_EH = nullptr;
  QComboBox* CB_EM = nullptr;
  QLabel* LblTitle = nullptr;
  QLineEdit* EdtTitle = nullptr;
  QGroupBox* GBrate = nullptr;
  QRadioButton* RB_LP = nullptr;
  QRadioButton* RB_SP = nullptr;
  QRadioButton* RB_MN = nullptr;
  QComboBox* CBrate = nullptr;
  QGroupBox* GBsound = nullptr;
  QRadioButton* RB_DD1 = nullptr;
  QRadioButton* RB_DD2 = nullptr;
  QRadioButton* RB_LPCM = nullptr;
  QPushButton* ButtonSend = nullptr;
  QPushButton* BtnCancel = nullptr;
  QPushButton* BtnClip1 = nullptr;
  QProgressBar* ProgressBar2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  // Second reservation tab (extended command).
  QLineEdit* EdtTitle2 = nullptr;
  QRadioButton* RB_GCODE2 = nullptr;
  QRadioButton* RB_ETC2 = nullptr;
  QRadioButton* RB_NAVI = nullptr;
  QLineEdit* EdtGCODE2 = nullptr;
  QWidget* Panel2 = nullptr;
  QComboBox* CB_CH2 = nullptr;
  QDateEdit* DateTimePicker2 = nullptr;
  QComboBox* CB_SH2 = nullptr;
  QComboBox* CB_SM2 = nullptr;
  QComboBox* CB_EH2 = nullptr;
  QComboBox* CB_EM2 = nullptr;
  QWidget* Panel4 = nullptr;
  QCheckBox* ChbLine = nullptr;
  QCheckBox* ChbDeep = nullptr;
  QComboBox* CmbCnt = nullptr;
  QGroupBox* GBrate2 = nullptr;
  QRadioButton* RB_LP2 = nullptr;
  QRadioButton* RB_SP2 = nullptr;
  QRadioButton* RB_MN2 = nullptr;
  QComboBox* CBrate2 = nullptr;
  QRadioButton* RB_A1 = nullptr;
  QRadioButton* RB_A2 = nullptr;
  QGroupBox* GBsound2 = nullptr;
  QRadioButton* RB_M1 = nullptr;
  QRadioButton* RB_M2 = nullptr;
  QRadioButton* RB_LPCM2 = nullptr;
  QWidget* Panel3 = nullptr;
  QComboBox* CB_Media = nullptr;
  QComboBox* CB_Gokan = nullptr;
  QComboBox* CB_Gamenhi = nullptr;
  QComboBox* CB_HighRate = nullptr;
  QComboBox* CB_Chapt = nullptr;
  QWidget* Panel5 = nullptr;
  QComboBox* CB_Line = nullptr;
  QComboBox* CB_DVDChapt = nullptr;
  QComboBox* CB_SoundChapt = nullptr;
  QLabel* Lbl_W = nullptr;
  QComboBox* CB_W = nullptr;
  QPushButton* ButtonSend2 = nullptr;
  QPushButton* BtnCancel2 = nullptr;
  QPushButton* BtnClip2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

  // "メール設定".
  QLineEdit* EditHost = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* EditUserName = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* JPName = nullptr;
  QLineEdit* EditFrom = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QLineEdit* EditTo = nullptr;
  QLineEdit* EditCC = nullptr;
  QLineEdit* EditSubject = nullptr;

  // "ﾊﾟｽﾜｰﾄﾞ設定": recorder n is index n-1.
  std::array<QLineEdit*, kRecorderCount> EdtMenuN{};
  std::array<QLineEdit*, kRecorderCount> EdtPass{};
  std::array<QComboBox*, kRecorderCount> CmbKisyu{};
  QPushButton* BtnSetMenu = nullptr;

  // "ON TV JAPAN 設定".
  QTableWidget* SrgONTV = nullptr;
  QPushButton* BtnLoad = nullptr;
  QPushButton* BtnSave = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void CreateMenus();
  void CreateStatusBar();
  void CreatePages();
  QWidget* CreateClassicPage();
  QWidget* CreateExtendedPage();
  QWidget* CreateMailPage();
  QWidget* CreateProfilePage();
  QWidget* CreateChannelPage();
  void ConnectHandlers();
  void GuardTextInput();
  void ShowSettings(const TAppSettings& settings);
  void PresetDateAndTime();
  void CenterOnScreen();
  void OfferReservationTab(QWidget* offered, QWidget* withdrawn);
  void ShowCompositionError(const std::string& message, QWidget* focus);
  void CopyMemo1ToClipboard();
  void SetMemo1(const std::string& text);
  void ShowInputHint(QWidget* box, const QString& hint);
  bool SaveCommand();

  TForm1Environment env_;
  std::array<QLabel*, 2> status_panels_{};
  std::string memo1_text_;
  int recorder_no_ = 1;
  int model_family_ = -1;
  std::string reservation_password_;
  bool startup_failed_ = false;
  bool closing_done_ = false;
};
