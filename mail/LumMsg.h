// The outgoing mail message and the composer that turns it into the lines that go
// on the wire after DATA.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Root of the mail components. Events pass their sender as a TObject&, which a
// handler may compare with a component it knows or cast.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject& Sender)>;
using TOnCodeStartEvent =
    std::function<void(TObject& Sender, const std::string& FileName, std::int64_t BytesCount)>;
using TOnCodeProgressEvent = std::function<void(TObject& Sender, std::uint16_t Percent)>;

// X-Priority is the ordinal plus one.
enum TPriority { prHighest, prHigh, prNormal, prLow, prLowest };

using TStringList = std::vector<std::string>;

class TLumMsg;

class TAttachedFile {
 public:
  std::string FileName;      // written into the part's name parameter and disposition
  std::string FilePath;      // the file that is read and encoded
  std::string ContentType;   // the part's MIME type
  TStringList EncodedLines;  // Base64 lines of the last completed encoding
};

class TAttachedFiles {
 public:
  explicit TAttachedFiles(TLumMsg& Owner) : owner_(&Owner) {}
  TAttachedFiles(const TAttachedFiles&) = delete;
  TAttachedFiles& operator=(const TAttachedFiles&) = delete;

  // A new empty item at the end, for the caller to fill.
  TAttachedFile& Add();
  TAttachedFile& Add(std::string FileName, std::string FilePath, std::string ContentType);
  // The file at FilePath, named after its last path component.
  TAttachedFile& AddFile(const std::string& FilePath,
                         std::string ContentType = "application/octet-stream");

  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  TAttachedFile& operator[](std::size_t Index) { return *items_.at(Index); }
  const TAttachedFile& operator[](std::size_t Index) const { return *items_.at(Index); }
  void Delete(std::size_t Index);
  void Clear() { items_.clear(); }
  TLumMsg& Owner() const { return *owner_; }

 private:
  TLumMsg* owner_;
  // Items live on the heap so that references stay valid while the list grows.
  std::vector<std::unique_ptr<TAttachedFile>> items_;
};

class TLumMsg : public TObject {
 public:
  std::string UserName;  // carried along; written into no header
  std::string JPName;    // sender's display name
  std::string From;      // sender's address, without display name
  std::string ReplyTo;
  std::string SendTo;  // comma-separated: "addr" or "name<addr>"
  std::string CC;
  std::string BCC;
  std::string Subject;
  TStringList Text;  // body lines
  TStringList ExtraHeaders;
  TPriority Priority = prNormal;
  std::string CharSet = "ISO-8859-1";

  std::string InReplyTo;
  std::string Date;  // the Date header value; the sender stamps it before composing
  TAttachedFiles AttachedFiles{*this};
};

// An owner of messages; nothing in the program fills it.
class TLumMsgList : public TObject {
 public:
  TLumMsg& Add();
  std::size_t Count() const { return items_.size(); }
  TLumMsg& operator[](std::size_t Index) { return *items_.at(Index); }
  void Delete(std::size_t Index);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TLumMsg>> items_;
};

// Composes a message into its wire lines. The SMTP client derives from this, so the
// encoding events, the progress state and Cancel are the client's own; it overrides
// ProcessMessages to keep the window alive and LocalHostName to ask its connection.
class TLumComposer : public TObject {
 public:
  std::uint16_t EncodeProgressStep = 10;  // percent between OnEncodeProgress events
  TOnCodeStartEvent OnEncodeStart;
  TOnCodeProgressEvent OnEncodeProgress;
  TNotifyEvent OnEncodeEnd;

  // Polled while attachments are encoded and at every wait of the client. Set from
  // another thread by a send that runs beside the window, hence atomic.
  std::atomic<bool> Cancel{false};
  // A cancel that no Connect clears: the send core's own flag, which a press made
  // just before Connect starts must not lose. Asked beside Cancel; may be null.
  const std::atomic<bool>* CancelToken = nullptr;
  bool CancelRequested() const { return Cancel || (CancelToken != nullptr && *CancelToken); }
  std::uint16_t EncodePercent = 0;  // last computed attachment percentage; never reset

  // The header lines, one empty line and the body lines, ready for DATA (without
  // dot-stuffing of headers, with dot-stuffing of the body). Rewrites JPName, From
  // (when JPName is set), ReplyTo, SendTo, CC and Subject to their header forms.
  // A CR or LF inside a header value (BCC included, as it feeds the envelope)
  // becomes a blank, and a body line holding line breaks is split into lines.
  // std::nullopt when Cancel was set while attachments were encoded. An attachment
  // that cannot be read throws std::system_error naming the file.
  std::optional<TStringList> BuildMessage(TLumMsg& Message);

  // Fills Item.EncodedLines with the file's Base64 in lines of 76 characters, firing
  // the encoding events. Leaves them untouched when cancelled.
  void EncodeAttachment(TAttachedFile& Item);

  // Header forms of an address field (see BuildMessage).
  static std::string EncodeAddressList(std::string_view Text);
  static std::string EncodeMailboxList(std::string_view Text);
  static std::string EncodeMailbox(std::string_view Text);

 protected:
  // Lets the window handle pending events (the installed event pump); Cancel may be
  // set meanwhile.
  virtual void ProcessMessages();
  // The host name for the Message-Id; this machine's name unless overridden (the
  // SMTP client asks its connection).
  virtual std::string LocalHostName();
};
