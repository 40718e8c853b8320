// The general error reports of the windowed tool: a report opens its box from the event loop, never inside
// the call that makes it; while an error box is open later reports wait, one box at a time, and reports of
// the same text that waited together open one box that says how often it happened. The message boxes of
// the tool's own handlers stay where they are.
#include <QTimer>

#include "UiRig.h"
#include "ui/ReportQueue.h"

namespace vk::uitest {
namespace {

// Answers every box, recording it and how many boxes were open (not yet returned) when it opened.
// `whileOpen` runs inside the first box, before that box is answered; the box is answered from the event
// loop afterwards, so that whatever was posted meanwhile has run while it was still open.
struct Answerer {
    UiRig& rig;
    std::function<void()> whileOpen;
    std::vector<int> openAtOpening;
    int open = 0;

    void Install() {
        rig.gui.Boxes().SetOpenHook([this](QMessageBox& box) {
            rig.boxes.push_back({box.windowTitle(), box.text(), box.icon()});
            // A box is open from its opening until its call returns and it is gone.
            openAtOpening.push_back(++open);
            QObject::connect(&box, &QObject::destroyed, [this] { --open; });
            if (rig.boxes.size() == 1 && whileOpen) {
                whileOpen();
                QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Ok)->click(); });
                return;
            }
            box.button(QMessageBox::Ok)->click();
        });
    }
};

QString Shown(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class ReportQueueTest : public QObject {
    Q_OBJECT
  private slots:
    // A report made while another handler runs returns before its box opens; reports keep their order.
    void aReportOpensItsBoxOnlyAfterTheCallReturns() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.ShowErrorReport("first");
        rig.gui.ShowErrorReport("second");
        QVERIFY(rig.boxes.empty());
        QVERIFY(!rig.gui.Reports().BoxOpen());
        QTRY_COMPARE(rig.boxes.size(), std::size_t{2});
        QCOMPARE(rig.boxes[0].text, Shown("first"));
        QCOMPARE(rig.boxes[1].text, Shown("second"));
        QCOMPARE(rig.boxes[0].icon, QMessageBox::Critical);
    }

    // Reports while a box is open wait until it closes and then come one after another, in the order in
    // which they first came; the same text once, with how often it came; never two error boxes at once.
    void reportsWhileABoxIsOpenWaitAndMerge() {
        WorkFolder folder;
        UiRig rig;
        Answerer answer{rig, {}, {}};
        answer.whileOpen = [&rig] {
            for (const char* text : {"Service down \xe9", "Reset", "Service down \xe9", "Service down \xe9"})
                rig.gui.ShowErrorReport(text);
            QCOMPARE(rig.boxes.size(), std::size_t{1});
            QCOMPARE(rig.gui.Reports().WaitingTexts(), std::size_t{2});
        };
        answer.Install();
        rig.gui.ShowErrorReport("Reset");
        QTRY_COMPARE(rig.boxes.size(), std::size_t{3});
        QCOMPARE(rig.boxes[0].text, Shown("Reset"));
        QCOMPARE(rig.boxes[1].text, Shown("Service down é\n(×3)"));
        QCOMPARE(rig.boxes[2].text, Shown("Reset"));
        QCOMPARE(answer.openAtOpening, (std::vector<int>{1, 1, 1}));
        QCOMPARE(rig.gui.Reports().WaitingTexts(), std::size_t{0});
        QVERIFY(!rig.gui.Reports().BoxOpen());
    }

    // A failure that repeats while its box is open (a peer resetting again and again) opens one more box
    // when the first closes, not one per failure.
    void aRepeatingFailureOpensOneBoxWhileItsBoxIsOpen() {
        WorkFolder folder;
        UiRig rig;
        Answerer answer{rig, {}, {}};
        answer.whileOpen = [&rig] {
            for (int i = 0; i < 50; ++i)
                rig.gui.ShowErrorReport("Socket error 10054 (Connection reset by peer) on receive");
        };
        answer.Install();
        rig.gui.ShowErrorReport("Socket error 10054 (Connection reset by peer) on receive");
        QTRY_COMPARE(rig.boxes.size(), std::size_t{2});
        QCOMPARE(rig.boxes[1].text, Shown("Socket error 10054 (Connection reset by peer) on receive\n(×50)"));
        QCOMPARE(answer.openAtOpening, (std::vector<int>{1, 1}));
        // Nothing more comes.
        rig.gui.ShowErrorReport("done");
        QTRY_COMPARE(rig.boxes.size(), std::size_t{3});
        QCOMPARE(rig.boxes[2].text, Shown("done"));
    }

    // Timed failures on the virtual clock: the failing connection delay (a port that is no number) repeats
    // every ten seconds while its box stays open; the operator finds one box waiting with the count when he
    // answers.
    void aFailingTaskTickReportsWaitBehindTheOpenBox() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        rig.Edit([](Settings& s) {
            s.server = "127.0.0.1";
            s.port = "12ab";
        });
        rig.web.reply = {200, "ONLINE"};
        Answerer answer{rig, {}, {}};
        answer.whileOpen = [&rig] {
            // Three more ticks with the box open.
            for (int tick = 0; tick < 3; ++tick) {
                rig.clock.Advance(10000);
                QCoreApplication::processEvents();
            }
        };
        answer.Install();
        rig.gui.Core().AvailabilityCheck();
        QVERIFY(rig.clock.IsRunning(Task::ConnectDelay));
        // The check's own connect has failed: its box opens.
        QTRY_COMPARE(rig.boxes.size(), std::size_t{2});
        QCOMPARE(answer.openAtOpening, (std::vector<int>{1, 1}));
        QVERIFY2(rig.boxes[1].text.endsWith(Shown("\n(×3)")), qPrintable(rig.boxes[1].text));
        QCOMPARE(rig.boxes[1].text.section(QLatin1Char('\n'), 0, 0), rig.boxes[0].text);
    }

    // The message boxes of the tool's own handlers still open where their handler shows them.
    void aMessageBoxStillOpensInItsHandler() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.ShowMessage("offline");
        QCOMPARE(rig.boxes.size(), std::size_t{1});
        QCOMPARE(rig.boxes[0].icon, QMessageBox::NoIcon);
    }

    void theCountIsALastLineOnlyForARepeatedText() {
        QCOMPARE(ReportQueue::BoxText("lost", 1), std::string("lost"));
        QCOMPARE(ReportQueue::BoxText("lost", 12), std::string("lost\n(\xd7"
                                                               "12)"));
    }
};

}  // namespace vk::uitest

VK_UI_TEST_MAIN(vk::uitest::ReportQueueTest)
#include "ReportQueueTest.moc"
