/*
 * Checks which web address the window's link controls open. A test starts the window, clicks
 * controls by object name and compares the newest entry of m_openedAddresses with an address built
 * from host names the build supplies. The text in Edit_Ver ends that address, so one test also
 * edits it between clicks.
 */
#include "WindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

class PromoLinkTest : public WindowFixture
{
protected:
    // A control inside PageControl1 needs its page in front before the click. Index 2 is fixed, so
    // this serves controls outside the tabs or on that page.
    void click(const char *name)
    {
        QWidget *control = widget<QWidget>(name);
        if (auto *pages = widget<QTabWidget>("PageControl1"); pages->isAncestorOf(control))
            pages->setCurrentIndex(2);
        QTest::mouseClick(control, Qt::LeftButton);
    }

    QString lastOpened() const { return m_openedAddresses.isEmpty() ? QString() : m_openedAddresses.last(); }
};

TEST_F(PromoLinkTest, MakersThreeControlsOpenTheMakersSiteWithTheVersionAsTyped)
{
    start();
    const QString maker = u"http://%1/?qq=zovt"_s.arg(QLatin1String(ZOVT_MAKER_HOST));
    for (const char *name : {"Image1", "Label4", "Button1"}) {
        click(name);
        EXPECT_EQ(lastOpened(), maker + u" V1.08 20100412"_s) << name;
    }

    auto *version = widget<QLineEdit>("Edit_Ver");
    version->clear();
    click("Button1");
    EXPECT_EQ(lastOpened(), maker);

    // The typed text must reach the address unescaped, blanks and & included.
    QTest::keyClicks(version, u" V2.0 beta&x=1"_s);
    click("Label4");
    EXPECT_EQ(lastOpened(), maker + u" V2.0 beta&x=1"_s);
    // Three clicks in the loop and two after it, so no click opened a second address.
    EXPECT_EQ(m_openedAddresses.size(), 5);
}

TEST_F(PromoLinkTest, EachPartnerLabelOpensItsOwnSite)
{
    start();
    const QStringList hosts = QLatin1String(ZOVT_PARTNER_HOST_LIST).toString().split(u',');
    // hosts is indexed up to 4 below, so a wrong count has to stop the test here.
    ASSERT_EQ(hosts.size(), 5);
    const std::pair<const char *, QString> partners[] = {{"Label8", hosts[0]},
                                                         {"Label9", hosts[1]},
                                                         {"Label10", hosts[2]},
                                                         {"Label11", hosts[3]},
                                                         {"Label12", hosts[4]}};
    for (const auto &[name, host] : partners) {
        click(name);
        EXPECT_EQ(lastOpened(), u"http://%1/?qq=zovt V1.08 20100412"_s.arg(host)) << name;
    }
}
