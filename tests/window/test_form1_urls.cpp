// Quick-measure presets and saved URL slots of the main window.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "measure/presets.h"
#include "platform/messages.h"
#include "tests/support/workdir.h"
#include "window/mainwindow.h"

namespace {

using qv::MessageRecorder;

// item is a pointer to the form's QAction member, so each case names the action to trigger. file1
// and file2 are the expected last path segments of the two URLs.
struct PresetCase {
  const char* name;
  QAction* TForm1::*item;
  const char* file1;
  const char* file2;
};

// Members are constructed in declaration order, so dir and boxes already exist while form is
// constructed, and the form's messages are recorded.
class Presets : public ::testing::TestWithParam<PresetCase> {
 protected:
  qvtest::WorkDir dir;
  MessageRecorder boxes;
  TForm1 form;
};

TEST_P(Presets, FillBothFieldsOnOneHostAndNothingElse) {
  const PresetCase& c = GetParam();
  form.setStatusText(QStringLiteral("before"));
  form.Edit1->setText(QStringLiteral("old1"));
  (form.*c.item)->trigger();
  const QString url1 = form.Edit1->text();
  const QString url2 = form.Edit2->text();
  // Only the file name is checked; the host is left to checkUrlPairRules below.
  EXPECT_TRUE(url1.endsWith(u'/' + QString::fromUtf8(c.file1))) << url1.toStdString();
  EXPECT_TRUE(url2.endsWith(u'/' + QString::fromUtf8(c.file2))) << url2.toStdString();
  EXPECT_EQ(form.statusText(), QStringLiteral("before"));
  // Every preset is a pair the start button accepts.
  const qv::UrlPairCheck check = qv::checkUrlPairRules(url1, url2);
  EXPECT_TRUE(check.accepted());
  EXPECT_FALSE(check.host1.isEmpty());
  // The N10MbpsG2 item alone also shows one message box with the notice; every other preset raises
  // none.
  const bool hiho10M = c.item == &TForm1::N10MbpsG2;
  ASSERT_EQ(boxes.entries.size(), hiho10M ? 1u : 0u);
  if (hiho10M) {
    EXPECT_EQ(
        boxes.entries[0].text,
        QStringLiteral(
            "現在、簡易測定用ファイルを用意していません。\n各自のプロバイダのWebスペースを利用して測定してください。\n"
            "詳しくは説明書をお読みください。"));
  }
}

INSTANTIATE_TEST_SUITE_P(Items, Presets,
                         ::testing::Values(PresetCase{"AsahiUnder500k", &TForm1::ASAHI500k, "webbench.jpg", "vmx2.jpg"},
                                           PresetCase{"AsahiOver500k", &TForm1::ASAHI1, "webbench2.jpg", "sakura2.jpg"},
                                           PresetCase{"Asahi10M", &TForm1::N10MbpsG1, "4111kb.jpg", "qvt2.jpg"},
                                           PresetCase{"HihoUnder500k", &TForm1::N500kbpsC1, "webbench.jpg", "vmx2.jpg"},
                                           PresetCase{"HihoOver500k", &TForm1::N500kbps1, "webbench2.jpg",
                                                      "sakura2.jpg"},
                                           PresetCase{"Hiho10M", &TForm1::N10MbpsG2, "qvt.jpg", "webbench2.jpg"},
                                           PresetCase{"Dti12M", &TForm1::N500kbpsW1, "mdl.jpg", "sml.jpg"},
                                           PresetCase{"Dti20M1", &TForm1::N10Mbps2V1, "big.jpg", "mdl.jpg"},
                                           PresetCase{"Dti20M2", &TForm1::N10MbpsG3, "big.jpg", "sm.jpg"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresetTable, DtiUsesTwoDirectoriesOnOneHost) {
  // The two items share the host and differ in url1's path, so the full URLs differ while
  // hostOfUrl agrees.
  const QString a = qv::presetPair(qv::Preset::Dti20M1).url1;
  const QString b = qv::presetPair(qv::Preset::Dti20M2).url1;
  EXPECT_NE(a, b);
  EXPECT_EQ(qv::hostOfUrl(a), qv::hostOfUrl(b));
}

class Slots : public ::testing::Test {
 protected:
  qvtest::WorkDir dir;
  MessageRecorder boxes;
  TForm1 form;
  // The first preset pair, which a slot holds until something is saved into it.
  const qv::PresetPair initial = qv::presetPair(qv::Preset::AsahiUnder500k);
};

TEST_F(Slots, NeverSavedSlotRecallsTheFirstPreset) {
  form.URLL1->trigger();
  EXPECT_EQ(form.Edit1->text(), initial.url1);
  EXPECT_EQ(form.Edit2->text(), initial.url2);
  // Recalling a never-saved slot fills the fields but leaves the slot's design title.
  EXPECT_EQ(form.N2T1->title(), QStringLiteral("保存2(&T)"));
}

TEST_F(Slots, SaveSetsCaptionFromHostAndLeavesOtherSlots) {
  form.setStatusText(QStringLiteral("before"));
  form.Edit1->setText(QStringLiteral("http://my.test:8080/dir/big.jpg"));
  form.Edit2->setText(QStringLiteral("http://my.test:8080/dir/small.jpg"));
  form.URLG1->trigger();
  // The caption keeps the port with the host, followed by the slot's "(&T)" suffix.
  EXPECT_EQ(form.N2T1->title(), QStringLiteral("my.test:8080(&T)"));
  EXPECT_EQ(form.Label72->text(), QStringLiteral("my.test:8080(&T)"));
  // Label63 and Label64 hold the N2T1 slot's URLs and Label61 and Label65 still hold the first
  // preset, so other slots are unchanged.
  EXPECT_EQ(form.Label63->text(), form.Edit1->text());
  EXPECT_EQ(form.Label64->text(), form.Edit2->text());
  EXPECT_EQ(form.statusText(), QStringLiteral("before"));
  EXPECT_EQ(form.N1O1->title(), QStringLiteral("保存1(&O)"));
  EXPECT_EQ(form.Label61->text(), initial.url1);
  EXPECT_EQ(form.Label65->text(), initial.url1);
  // The save touches nothing of a run.
  EXPECT_TRUE(form.engine().runState().Host1.isEmpty());

  // The fields are cleared before recalling, so the URL seen afterwards can only come from the
  // slot.
  form.Edit1->clear();
  form.Edit2->clear();
  form.URLL1->trigger();
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("http://my.test:8080/dir/big.jpg"));
}

TEST_F(Slots, PairWithoutPathsGivesTheSuffixAlone) {
  form.Edit1->setText(QStringLiteral("http://hostg"));
  form.Edit2->setText(QStringLiteral("http://hostg"));
  // URL2 saves into the N1O1 slot. With no path in the URLs the host part of the title is empty,
  // leaving only "(&O)".
  form.URL2->trigger();
  EXPECT_EQ(form.N1O1->title(), QStringLiteral("(&O)"));
}

struct RejectCase {
  const char* name;
  const char* url1;
  const char* url2;
  const char* status;
  // Whether a message box is expected in addition to the status text.
  bool box;
};

class SlotRejects : public Slots, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SlotRejects, LeaveTheSlotAsItWas) {
  const RejectCase& c = GetParam();
  form.Edit1->setText(QString::fromUtf8(c.url1));
  form.Edit2->setText(QString::fromUtf8(c.url2));
  // URLG2 targets the N3R1 slot. A rejected pair must leave its title, Label73 and the slot URLs
  // in Label65/66 at their initial values.
  form.URLG2->trigger();
  EXPECT_EQ(form.statusText(), QString::fromUtf8(c.status));
  EXPECT_EQ(form.N3R1->title(), QStringLiteral("保存3(&R)"));
  EXPECT_EQ(form.Label73->text(), QStringLiteral("保存3(&R)"));
  EXPECT_EQ(form.Label65->text(), initial.url1);
  EXPECT_EQ(form.Label66->text(), initial.url2);
  ASSERT_EQ(boxes.entries.size(), c.box ? 1u : 0u);
  if (c.box) {
    EXPECT_EQ(boxes.entries[0].text, QStringLiteral("URL1とURL2を入力してください。"));
  }
}

// Hosts that differ only in letter case are rejected, so hosts are compared case-sensitively. Only
// an empty URL also shows a box.
INSTANTIATE_TEST_SUITE_P(Cases, SlotRejects,
                         ::testing::Values(RejectCase{"Url2Empty", "http://h/a.jpg", "", "エラー：URLを入れてください",
                                                      true},
                                           RejectCase{"HostsDifferInCase", "http://H/a.jpg", "http://h/b.jpg",
                                                      "エラー：URL1とURL2を同じホストにしてください。", false},
                                           RejectCase{"NotJpeg", "http://h/a.gif", "http://h/b.jpg",
                                                      "エラー：JPEG画像を使ってください。", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
