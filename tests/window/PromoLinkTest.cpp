#include "WindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

class PromoLinkTest : public WindowFixture
{
protected:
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
    const QString maker = u"http://www.zovt.example/?qq=zovt"_s;
    for (const char *name : {"Image1", "Label4", "Button1"}) {
        click(name);
        EXPECT_EQ(lastOpened(), maker + u" V1.08 20100412"_s) << name;
    }

    auto *version = widget<QLineEdit>("Edit_Ver");
    version->clear();
    click("Button1");
    EXPECT_EQ(lastOpened(), maker);

    QTest::keyClicks(version, u" V2.0 beta&x=1"_s);
    click("Label4");
    EXPECT_EQ(lastOpened(), maker + u" V2.0 beta&x=1"_s);
    EXPECT_EQ(m_openedAddresses.size(), 5);
}

TEST_F(PromoLinkTest, EachPartnerLabelOpensItsOwnSite)
{
    start();
    const std::pair<const char *, QString> partners[] = {{"Label8", u"www.tvguide.example"_s},
                                                         {"Label9", u"www.filmclub.example"_s},
                                                         {"Label10", u"www.sportsnews.example"_s},
                                                         {"Label11", u"www.musicbox.example"_s},
                                                         {"Label12", u"www.weather.example"_s}};
    for (const auto &[name, host] : partners) {
        click(name);
        EXPECT_EQ(lastOpened(), u"http://%1/?qq=zovt V1.08 20100412"_s.arg(host)) << name;
    }
}
