"""Invented week-long schedules for the sample broadcaster, and the archive that carries them.

Everything here is deterministic: the same bytes come out on every run and every machine.
"""

import datetime
import io
import random
import zipfile

FIRST_DAY = datetime.date(2026, 12, 21)
DAYS = 7
WEEKDAYS = "一二三四五六日"
# Stamp of every member, so the archive's bytes never change.
STAMP = (2026, 12, 20, 18, 0, 0)

DRAMAS = [
    "青山依旧", "长河落日", "海棠花开", "风雨归途", "城南旧梦", "远山的呼唤", "星河往事", "老街坊",
    "雪落无声", "金色麦田", "江畔人家", "铁血雄关", "月光码头", "向阳小院", "追梦少年", "春风十里桥",
]
CARTOONS = ["小熊跳跳", "森林探险队", "星星兔", "机器猫乐乐", "海底小精灵", "熊猫滚滚"]
DOCUMENTARIES = ["江河万里", "古镇寻踪", "海洋的故事", "高原之歌", "丝路驼铃", "候鸟的旅程", "匠心传承"]
VARIETY = ["欢乐大舞台", "笑声传万家", "歌声飘过", "快乐周末", "明星挑战赛", "周末大放送", "百姓才艺秀"]
SPORTS_LIVE = [
    "足球联赛 第{round}轮 直播", "篮球联赛 常规赛 直播", "乒乓球公开赛 决赛", "羽毛球大师赛 半决赛",
    "排球联赛 精彩回放", "围棋擂台赛", "田径邀请赛",
]
OPERAS = ["京剧《锁麟囊》", "越剧《梁山伯与祝英台》", "黄梅戏《天仙配》", "豫剧《花木兰》", "评剧《花为媒》"]

# A slot is (time, programme); a programme is plain text or a tuple naming what to fill in:
#   ("drama", n)    the channel's n-th drama series, next episode
#   ("cartoon",)    a cartoon series, next episode
#   ("doc",)        a documentary series, next part
#   ("variety",)    a variety show
#   ("sport",)      a sports broadcast
#   ("opera",)      an opera performance
GENERAL = [
    ("06:00", "晨光新闻"), ("07:00", "天气早知道"), ("07:10", ("cartoon",)), ("08:00", ("drama", 0)),
    ("08:50", ("drama", 0)), ("09:40", ("drama", 0)), ("11:30", "生活百科"), ("12:00", "午间新闻"),
    ("12:35", "法治故事"), ("13:30", ("drama", 1)), ("14:20", ("drama", 1)), ("15:10", ("drama", 1)),
    ("17:00", ("doc",)), ("18:00", "健康讲堂"), ("19:00", "晚间新闻"), ("19:30", "天气预报"),
    ("19:38", ("drama", 2)), ("20:30", ("drama", 2)), ("21:20", "焦点访谈录"), ("22:00", "夜间新闻"),
    ("22:30", ("drama", 3)), ("23:30", "午夜剧场"),
]
GENERAL_WEEKEND = [
    ("06:00", "晨光新闻"), ("07:00", "天气早知道"), ("07:10", ("cartoon",)), ("08:00", ("cartoon",)),
    ("09:00", ("variety",)), ("10:30", ("drama", 0)), ("11:20", ("drama", 0)), ("12:00", "午间新闻"),
    ("12:35", ("doc",)), ("13:30", "周末影院 故事片《归乡》"), ("15:30", ("variety",)), ("17:00", "美食天地"),
    ("18:00", "健康讲堂"), ("19:00", "晚间新闻"), ("19:30", "天气预报"), ("19:38", ("drama", 2)),
    ("20:30", ("variety",)), ("22:00", "夜间新闻"), ("22:30", ("drama", 3)), ("23:30", "午夜剧场"),
]
FINANCE = [
    ("06:00", "财经早报"), ("07:00", "早安世界经济"), ("09:00", "股市直播 上午盘"), ("11:30", "午间财经"),
    ("12:30", "商业观察"), ("13:00", "股市直播 下午盘"), ("15:00", "收盘点评"), ("16:00", "创业人生"),
    ("17:00", "财富故事会"), ("18:00", "市场纵横"), ("19:00", "环球财经"), ("20:00", "对话企业家"),
    ("21:00", "财经夜话"), ("22:00", "经济半小时"), ("22:30", ("doc",)), ("23:30", "财经新闻（重播）"),
]
FINANCE_WEEKEND = [
    ("06:00", "财经早报"), ("07:00", "理财课堂"), ("08:00", "车市风云"), ("09:00", "房产热线"),
    ("10:00", ("doc",)), ("11:00", "商业观察"), ("12:00", "午间财经"), ("13:00", "创业人生"),
    ("14:00", "周末理财"), ("16:00", "财富故事会"), ("18:00", "市场纵横"), ("19:00", "环球财经"),
    ("20:00", "对话企业家"), ("21:00", "一周经济回顾"), ("22:00", ("doc",)), ("23:30", "财经新闻（重播）"),
]
SPORTS = [
    ("06:00", "健身一刻"), ("06:30", "体育晨报"), ("07:30", ("sport",)), ("09:30", "棋牌乐"),
    ("10:30", ("sport",)), ("12:00", "体育新闻"), ("12:30", ("sport",)), ("14:30", "运动与健康"),
    ("15:00", ("sport",)), ("17:00", "足球之夜"), ("18:00", "体育新闻"), ("18:30", ("sport",)),
    ("21:00", "赛事集锦"), ("22:00", "体育新闻"), ("22:30", ("sport",)), ("00:30", "健身一刻（重播）"),
]
VARIETY_CHANNEL = [
    ("06:00", "音乐早班车"), ("07:00", ("variety",)), ("08:30", "精彩回放"), ("09:30", ("variety",)),
    ("11:00", "曲苑杂坛"), ("12:00", "综艺快报"), ("12:30", ("variety",)), ("14:00", "金曲榜"),
    ("15:00", ("variety",)), ("16:30", "笑林广记"), ("17:30", "综艺快报"), ("18:00", ("variety",)),
    ("19:30", "幸运大转盘"), ("20:30", ("variety",)), ("22:00", "综艺晚会"), ("23:30", "音乐夜话"),
]
DOCUMENTARY = [
    ("06:00", ("doc",)), ("07:00", "自然探秘"), ("08:00", ("doc",)), ("09:00", ("doc",)),
    ("10:00", "人文地理"), ("11:00", ("doc",)), ("12:00", "发现之旅"), ("13:00", ("doc",)),
    ("14:00", ("doc",)), ("15:00", "科技前沿"), ("16:00", ("doc",)), ("17:00", "历史的回声"),
    ("18:00", ("doc",)), ("19:00", "自然探秘"), ("20:00", ("doc",)), ("21:00", ("doc",)),
    ("22:00", "人文地理（重播）"), ("23:00", ("doc",)),
]
NEWS = [
    ("00:00", "午夜新闻"), ("05:00", "新闻早班车"), ("06:00", "晨光新闻"), ("08:00", "整点新闻"),
    ("09:00", "新闻直播"), ("12:00", "午间新闻"), ("13:00", "新闻周刊"), ("14:00", "整点新闻"),
    ("15:00", "环球视线"), ("17:00", "新闻直播"), ("18:00", "整点新闻"), ("19:00", "晚间新闻"),
    ("19:30", "天气预报"), ("19:40", "焦点访谈录"), ("20:00", "国际时讯"), ("21:00", "新闻调查"),
    ("22:00", "夜间新闻"), ("23:00", "世界周刊"),
]
KIDS = [
    ("06:00", ("cartoon",)), ("06:30", ("cartoon",)), ("07:00", "智慧树"), ("07:30", "动画城"),
    ("08:30", ("cartoon",)), ("09:00", "七巧板"), ("09:30", ("cartoon",)), ("10:30", "快乐手工"),
    ("11:00", ("cartoon",)), ("12:00", "小小科学家"), ("13:00", ("cartoon",)), ("14:00", "童话故事"),
    ("15:00", ("cartoon",)), ("16:00", "动画城"), ("17:30", ("cartoon",)), ("18:30", "大风车乐园"),
    ("19:30", ("cartoon",)), ("20:00", "晚安故事"), ("20:30", ("cartoon",)),
]
OPERA = [
    ("06:00", "戏曲早班车"), ("07:00", "名家名段"), ("08:00", ("opera",)), ("10:30", "梨园擂台"),
    ("12:00", "戏曲新闻"), ("12:30", "空中剧院"), ("14:30", ("opera",)), ("17:00", "戏曲课堂"),
    ("18:00", "名家名段"), ("19:30", ("opera",)), ("22:00", "戏曲大观"), ("23:30", "名家名段（重播）"),
]
SATELLITE = [
    ("06:00", "早安{region}"), ("07:00", "{region}新闻"), ("07:30", ("drama", 0)), ("08:20", ("drama", 0)),
    ("09:10", ("drama", 0)), ("10:00", "家有好物"), ("12:00", "{region}午间新闻"), ("12:30", ("drama", 1)),
    ("13:20", ("drama", 1)), ("14:10", ("drama", 1)), ("16:00", ("cartoon",)), ("17:00", "城市零距离"),
    ("18:00", "{region}新闻联线"), ("18:30", "天气预报"), ("19:30", ("drama", 2)), ("20:20", ("drama", 2)),
    ("21:10", "{region}夜话"), ("22:00", ("variety",)), ("23:30", ("drama", 3)),
]
SATELLITE_WEEKEND = [
    ("06:00", "早安{region}"), ("07:00", "{region}新闻"), ("07:30", ("cartoon",)), ("08:30", ("variety",)),
    ("10:00", ("drama", 0)), ("10:50", ("drama", 0)), ("12:00", "{region}午间新闻"), ("12:30", ("doc",)),
    ("13:30", ("drama", 1)), ("14:20", ("drama", 1)), ("15:30", "美食天地"), ("17:00", "城市零距离"),
    ("18:00", "{region}新闻联线"), ("18:30", "天气预报"), ("19:30", ("variety",)), ("21:00", ("variety",)),
    ("22:30", ("drama", 3)),
]

# (member name in the archive, first line, weekday plan, weekend plan, region)
# The member names are what the program turns into display names: "01" becomes "ZOVT-1台", "ZOVT-9"
# becomes "ZOVT-9台", region words in front of the Chinese name go, and "beijing" stays.
CHANNELS = [
    ("01.txt", "ZOVT-1 综合频道", GENERAL, GENERAL_WEEKEND, ""),
    ("02.txt", "ZOVT-2 财经频道", FINANCE, FINANCE_WEEKEND, ""),
    ("ZOVT-3.txt", "ZOVT-3 综艺频道", VARIETY_CHANNEL, VARIETY_CHANNEL, ""),
    ("05.TXT", "ZOVT-5 体育频道", SPORTS, SPORTS, ""),
    ("ZOVT-9.Txt", "ZOVT-9 纪录频道", DOCUMENTARY, DOCUMENTARY, ""),
    ("ZOVT-11.txt", "ZOVT-11 戏曲频道", OPERA, OPERA, ""),
    ("13.txt", "ZOVT-13 新闻频道", NEWS, NEWS, ""),
    ("14.txt", "ZOVT-14 少儿频道", KIDS, KIDS, ""),
    ("hunan湖南卫视.txt", "湖南卫视", SATELLITE, SATELLITE_WEEKEND, "湖南"),
    ("jiangsu江苏卫视.txt", "江苏卫视", SATELLITE, SATELLITE_WEEKEND, "江苏"),
    ("zhejiang浙江卫视.txt", "浙江卫视", SATELLITE, SATELLITE_WEEKEND, "浙江"),
    ("dongfang东方卫视.txt", "东方卫视", SATELLITE, SATELLITE_WEEKEND, "东方"),
    ("shanxitai山西卫视.txt", "山西卫视", SATELLITE, SATELLITE_WEEKEND, "山西"),
    ("beijing北京卫视.txt", "北京卫视", SATELLITE, SATELLITE_WEEKEND, "北京"),
    ("difang\\xiamen厦门卫视.txt", "厦门卫视", SATELLITE, SATELLITE_WEEKEND, "厦门"),
]


class _Series:
    """Hands out the next episode of each series a channel shows, so numbers climb through the week."""

    def __init__(self, rng):
        self._rng = rng
        self._next = {}
        self._last = {}

    def pick(self, pool):
        """A random entry of pool, never the one this channel picked from it last time."""
        choice = self._rng.choice([entry for entry in pool if entry != self._last.get(id(pool))])
        self._last[id(pool)] = choice
        return choice

    def episode(self, title):
        if title not in self._next:
            self._next[title] = self._rng.randint(1, 24)
        number = self._next[title]
        self._next[title] = number + 1
        return number


def _programme(item, series, dramas, region, day):
    if isinstance(item, str):
        return item.format(region=region)
    kind = item[0]
    if kind == "drama":
        title = dramas[item[1]]
        return f"电视剧 {title} 第{series.episode(title)}集"
    if kind == "cartoon":
        title = series.pick(CARTOONS)
        return f"动画片 {title} 第{series.episode(title)}集"
    if kind == "doc":
        title = series.pick(DOCUMENTARIES)
        return f"纪录片 {title} 第{series.episode(title)}集"
    if kind == "variety":
        return series.pick(VARIETY)
    if kind == "sport":
        return series.pick(SPORTS_LIVE).format(round=day + 15)
    if kind == "opera":
        return series.pick(OPERAS)
    raise ValueError(f"unknown programme kind {kind!r}")


def schedule_text(index):
    """The week's schedule of channel `index` as text with CR LF line ends."""
    member, title, weekday_plan, weekend_plan, region = CHANNELS[index]
    # Seeding with the member name keeps each channel's picks stable when the channel list changes.
    rng = random.Random(member)
    dramas = rng.sample(DRAMAS, 4)
    series = _Series(rng)
    lines = [title, ""]
    for day in range(DAYS):
        date = FIRST_DAY + datetime.timedelta(days=day)
        lines.append(f"{date.year}年{date.month}月{date.day}日 星期{WEEKDAYS[date.weekday()]}")
        plan = weekend_plan if date.weekday() >= 5 else weekday_plan
        for time, item in plan:
            lines.append(f"{time} {_programme(item, series, dramas, region, day)}")
        lines.append("")
    return "\r\n".join(lines)


def schedules():
    """(member name, GBK bytes of the schedule) for every channel, in archive order."""
    return [(CHANNELS[i][0], schedule_text(i).encode("gbk")) for i in range(len(CHANNELS))]


class _LegacyNameInfo(zipfile.ZipInfo):
    """A member whose name is written as the given bytes, without the UTF-8 flag.

    zipfile writes any non-ASCII name as UTF-8 and sets flag bit 11; Windows archivers instead store
    the bytes of the system code page (936 here) and leave the flag clear.
    """

    def __init__(self, raw_name, date_time):
        super().__init__(raw_name.decode("cp437"), date_time)
        self._raw_name = raw_name

    def _encodeFilenameFlags(self):
        return self._raw_name, self.flag_bits & ~0x800


def build_archive():
    """The schedule archive's bytes, as the broadcaster publishes it."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for member, content in schedules():
            raw = member.encode("gbk")
            # A trail byte of 0x5C would read as a folder separator.
            assert raw.count(b"\\") == member.count("\\"), member
            info = _LegacyNameInfo(raw, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            info.external_attr = 0x20
            archive.writestr(info, content)
    return buffer.getvalue()
