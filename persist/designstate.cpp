/*
 * Builds the component states the two windows are designed with, in the order the state files hold
 * them. readComponents matches records to states by position, so an entry must not be moved or
 * removed. The small builders set only what differs from ComponentState's defaults. For an edit
 * these are its geometry, a height of 20 and its tab order; a hidden label gets a height of 12 and
 * its caption. A combo box gets a fixed left, width, height and item height. The writer leaves out
 * every value that is still at its default.
 */
#include "persist/designstate.h"

#include "measure/presets.h"

namespace qv {
namespace {

// Only the geometry and tab order are set; the text stays empty, so no Text property is written.
ComponentState edit(const char* name, int left, int top, int width, int tabOrder) {
  ComponentState s;
  s.kind = ComponentKind::Edit;
  s.name = QLatin1StringView(name);
  s.left = left;
  s.top = top;
  s.width = width;
  s.height = 20;
  s.tabOrder = tabOrder;
  return s;
}

// Setting visible to false makes the writer emit Visible false for each of these labels.
ComponentState hiddenLabel(const char* name, int left, int top, int width, const QString& caption) {
  ComponentState s;
  s.kind = ComponentKind::Label;
  s.name = QLatin1StringView(name);
  s.left = left;
  s.top = top;
  s.width = width;
  s.height = 12;
  s.caption = caption;
  s.visible = false;
  return s;
}

// Each of these sits at top 298 and is read-only with no tab stop, so the writer emits TabStop and
// ReadOnly for each one.
ComponentState fastestResultEdit(const char* name, int left, int width, int tabOrder, const QString& text) {
  ComponentState s = edit(name, left, 298, width, tabOrder);
  s.tabStop = false;
  s.readOnly = true;
  s.text = text;
  return s;
}

// Every combo box shares left 16, width 161, height 20 and item height 12. Its style stays at
// DropDown, so no Style property is written.
ComponentState comboBox(const char* name, int top, int maxLength, int tabOrder, QStringList items) {
  ComponentState s;
  s.kind = ComponentKind::ComboBox;
  s.name = QLatin1StringView(name);
  s.left = 16;
  s.top = top;
  s.width = 161;
  s.height = 20;
  s.itemHeight = 12;
  s.maxLength = maxLength;
  s.tabOrder = tabOrder;
  s.items = std::move(items);
  return s;
}

// Adds a MaxLength limit to a plain edit; the limit counts bytes of Shift-JIS text.
ComponentState limitedEdit(const char* name, int left, int top, int width, int maxLength, int tabOrder) {
  ComponentState s = edit(name, left, top, width, tabOrder);
  s.maxLength = maxLength;
  return s;
}

}  // namespace

// Labels 61, 63 and 65 carry the first slot URL and 62, 64 and 66 the second, so one pair fills
// all six slot labels. Edit43 and Edit44 start with the text "0", and Edit41 and Edit42 start
// empty.
std::vector<ComponentState> mainWindowDesignState(const QString& slotUrl1, const QString& slotUrl2) {
  const QString zero = QStringLiteral("0");
  return {
      edit("Edit1", 8, 24, 365, 1),
      edit("Edit2", 8, 64, 365, 2),
      fastestResultEdit("Edit41", 8, 129, 16, {}),
      fastestResultEdit("Edit42", 144, 137, 17, {}),
      fastestResultEdit("Edit43", 288, 81, 18, zero),
      fastestResultEdit("Edit44", 376, 73, 19, zero),
      hiddenLabel("Label61", 144, 8, 220, slotUrl1),
      hiddenLabel("Label62", 176, 8, 197, slotUrl2),
      hiddenLabel("Label63", 144, 8, 220, slotUrl1),
      hiddenLabel("Label64", 144, 8, 197, slotUrl2),
      hiddenLabel("Label65", 144, 8, 220, slotUrl1),
      hiddenLabel("Label66", 144, 8, 197, slotUrl2),
      hiddenLabel("Label71", 152, 8, 46, QStringLiteral("保存1(&O)")),
      hiddenLabel("Label72", 208, 10, 45, QStringLiteral("保存2(&T)")),
      hiddenLabel("Label73", 248, 10, 46, QStringLiteral("保存3(&R)")),
  };
}

// Uses the pair that presetPair() returns for its preset, so the slot labels hold a real pair
// before any file exists.
std::vector<ComponentState> mainWindowFirstState() {
  const PresetPair first = presetPair(Preset::AsahiUnder500k);
  return mainWindowDesignState(first.url1, first.url2);
}

std::vector<ComponentState> registrationDesignState() {
  // The password character '*' makes the writer emit a PasswordChar record for Edit5.
  ComponentState deleteKey = limitedEdit("Edit5", 264, 280, 105, 8, 9);
  deleteKey.passwordChar = '*';
  ComponentState lineType = comboBox("ComboBox1", 88, 24, 1,
                                     {QStringLiteral("ADSL(1.5Mbps)"),
                                      QStringLiteral("ADSL(8Mbps)"),
                                      QStringLiteral("ADSL(12Mbps)"),
                                      QStringLiteral("ADSL(24Mbps)"),
                                      QStringLiteral("ADSL(26Mbps)"),
                                      QStringLiteral("ADSL(その他)"),
                                      QStringLiteral("Reach DSL"),
                                      QStringLiteral("CATV"),
                                      QStringLiteral("光ファイバー（FTTH）"),
                                      QStringLiteral("アナログモデム(56kbps)"),
                                      QStringLiteral("アナログモデム(その他)"),
                                      QStringLiteral("ISDN(64kbps)"),
                                      QStringLiteral("ISDN(128kbps)"),
                                      QStringLiteral("無線"),
                                      QStringLiteral("PHS(32kbps)"),
                                      QStringLiteral("PHS(64kbps)"),
                                      QStringLiteral("PHS(128kbps)"),
                                      QStringLiteral("W-CDMA"),
                                      QStringLiteral("その他携帯電話"),
                                      QStringLiteral("大学LAN"),
                                      QStringLiteral("企業LAN"),
                                      QStringLiteral("その他LAN"),
                                      QStringLiteral("その他")});
  // Only ComboBox1 is DropDownList, so it is the only combo box whose record carries a Style
  // identifier.
  lineType.style = ComboStyle::DropDownList;
  // Edits 1 to 4, then Edit5, come before the three combo boxes and the three date labels. The tab
  // orders run 0 through 9, and no two components share one.
  return {
      limitedEdit("Edit1", 16, 40, 161, 20, 0),
      limitedEdit("Edit2", 16, 184, 161, 26, 3),
      limitedEdit("Edit3", 16, 328, 161, 26, 7),
      limitedEdit("Edit4", 16, 280, 161, 7, 8),
      deleteKey,
      lineType,
      comboBox("ComboBox2", 136, 18, 2,
               {QStringLiteral("32kbps"),  QStringLiteral("56kbps"),          QStringLiteral("64kbps"),
                QStringLiteral("128kbps"), QStringLiteral("256kbps"),         QStringLiteral("384kbps"),
                QStringLiteral("512kbps"), QStringLiteral("640kbps"),         QStringLiteral("960kbps"),
                QStringLiteral("1.0Mbps"), QStringLiteral("1.5Mbps"),         QStringLiteral("1.6Mbps"),
                QStringLiteral("2Mbps"),   QStringLiteral("3Mbps"),           QStringLiteral("8Mbps"),
                QStringLiteral("10Mbps"),  QStringLiteral("12Mbps"),          QStringLiteral("24Mbps"),
                QStringLiteral("26Mbps"),  QStringLiteral("30Mbps"),          QStringLiteral("100Mbps"),
                QStringLiteral("不明"),    QStringLiteral("ベストエフォート")}),
      comboBox("ComboBox3", 232, 26, 4,
               {QStringLiteral("NTT"), QStringLiteral("NTT フレッツISDN"), QStringLiteral("NTT フレッツADSL"),
                QStringLiteral("NTT Bフレッツ"), QStringLiteral("ACCA"), QStringLiteral("eAccess"),
                QStringLiteral("Yahoo! BB"), QStringLiteral("TOHKnet"), QStringLiteral("T-COM/TOKAI"),
                QStringLiteral("SALA INTERNET"), QStringLiteral("USEN BROAD-GATE01"), QStringLiteral("hikarinet.ne.jp"),
                QStringLiteral("QTNet"), QStringLiteral("AirH\"")}),
      hiddenLabel("Label31", 240, 240, 28, QStringLiteral("date1")),
      hiddenLabel("Label32", 280, 240, 28, QStringLiteral("date2")),
      hiddenLabel("Label33", 320, 240, 28, QStringLiteral("date3")),
  };
}

}  // namespace qv
