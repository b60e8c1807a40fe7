# -*- coding: utf-8 -*-
"""Text material for the OCR corpus: sentences, interface labels, chat lines, table data and code.

Everything here was written for this corpus. generate.py combines it with seeded choices, numbers,
dates and prices, so that each picture holds different text.
"""

ZH_SENTENCES = """
今天早上的地铁比平时拥挤，很多人都提前出门避开了晚高峰。
这款笔记本电脑的续航时间大约是十个小时，适合经常出差的人。
会议改到下午三点，请各位提前准备好本季度的销售数据。
天气预报说周末会有小雨，出门记得带伞。
新版本修复了登录页面偶尔卡住的问题，并优化了启动速度。
我们在湖边找了一家小餐馆，鱼汤做得很鲜，价格也不贵。
图书馆周一闭馆，其余时间早八点到晚十点开放。
如果你忘记了密码，可以通过绑定的手机号重新设置。
这座城市的老街保存得很好，石板路两边都是百年老店。
孩子们在操场上踢球，老师在一旁记录每个人的成绩。
请在下班前把合同的扫描件发到我的邮箱。
最近气温变化大，早晚温差超过十度，注意及时添加衣物。
项目的第一阶段已经完成，接下来要进行用户测试。
他每天坚持跑步五公里，半年下来体重减轻了八公斤。
这家咖啡店的拿铁很受欢迎，周末经常需要排队。
系统将在今晚十二点进行维护，预计持续两个小时。
新来的同事对数据分析很有经验，大家可以多向他请教。
春节期间火车票非常紧张，建议提前十五天购买。
妈妈做的红烧肉总是让人想起小时候的味道。
这本书讲述了一个普通家庭三代人的故事，读起来很感人。
为了保护视力，每用电脑四十分钟就应该休息一会儿。
公司食堂今天推出了新菜品，有麻婆豆腐和番茄炒蛋。
在高速公路上行驶时，请与前车保持安全距离。
研究表明，充足的睡眠有助于提高记忆力和注意力。
我们计划明年春天去云南旅行，看看大理和丽江的风景。
这个问题需要进一步调查，暂时不能下结论。
客服人员会在二十四小时内回复您的留言。
窗外的桂花开了，整个小区都能闻到淡淡的香味。
请确认收货地址无误后再提交订单。
经过三个月的努力，新产品终于顺利上线了。
学习一门外语最重要的是坚持，每天练习一点点就好。
这条河的水质比十年前好了很多，又能看到鱼了。
本次活动面向全体员工，报名截止到本周五。
运动前要充分热身，运动后也要做好拉伸。
他把旧照片整理成相册，送给了爷爷作为生日礼物。
数据备份完成后，系统会自动发送一封确认邮件。
市民可以通过手机应用查询公交车的实时位置。
这道题有两种解法，第二种更简洁一些。
请不要在实验室里饮食，离开前关闭所有电源。
展览将持续到下个月底，每周二免费开放。
网络连接不稳定，视频通话经常中断。
她在阳台上种了番茄、辣椒和几盆薄荷。
年度报告显示，公司营业收入同比增长了百分之十二。
志愿者们在社区里帮助老人学习使用智能手机。
如果遇到紧急情况，请拨打值班电话。
新的办公楼离地铁站只有五分钟步行路程。
晚饭后我们一起去公园散步，顺便看看湖边的灯光。
这款软件支持多种文件格式，导入导出都很方便。
请把会议纪要整理好，明天上午发给所有参会人员。
今年的第一场雪来得比往年早了一些。
厨房的水龙头一直滴水，需要找人来修一下。
老师提醒大家考试时要仔细审题，不要急于下笔。
这台打印机经常卡纸，建议换一台新的。
周末的音乐会门票已经售罄，只能等下一场了。
我们的团队由设计师、工程师和产品经理组成。
夏天来了，西瓜成了每家每户必不可少的水果。
在提交申请之前，请仔细阅读相关条款。
这个应用的界面简洁明了，老年人也能轻松上手。
他从小就喜欢画画，现在已经是一名插画师了。
由于天气原因，今天下午的航班全部延误。
超市正在进行促销活动，很多商品都打八折。
请保持安静，图书馆里还有很多同学在学习。
新功能上线后，用户的平均使用时长增加了不少。
我们需要在月底前完成所有的测试工作。
秋天的银杏叶变成了金黄色，吸引了很多人来拍照。
请检查一下设备的电池是否已经充满。
这家医院的挂号流程比以前简单多了，可以直接在网上预约。
他在会上提出了几个很有价值的建议。
早餐吃得好，一整天都会精神饱满。
这段代码的运行效率不高，需要重新设计算法。
山顶的风景特别美，可以看到远处的城市和河流。
请将垃圾分类投放，可回收物放入蓝色垃圾桶。
明天的培训课程安排在三楼的大会议室。
小区里新开了一家便利店，二十四小时营业。
他花了整整一个周末才把书架组装好。
这份问卷大约需要五分钟，感谢您的参与。
城市图书馆新增了一批儿童绘本，欢迎家长带孩子来借阅。
软件更新后需要重新启动电脑才能生效。
我们在海边租了一间小木屋，每天都能看到日出。
银行卡的有效期快到了，记得及时更换新卡。
这次考试的题目不难，但是时间比较紧张。
他把每天的开销都记在手机上，月底再统一整理。
附近的停车场收费标准是每小时五元。
这个季节的草莓又大又甜，价格也便宜了不少。
新的规定从下个月一号开始实施。
如果文件太大，可以先压缩再上传。
古镇的夜晚很安静，只有河边的灯笼还亮着。
我们已经收到您的反馈，会尽快处理。
晚上十点以后请不要在楼道里大声喧哗。
这门课程包括理论讲解和实际操作两个部分。
坐在窗边喝茶看书，是我最喜欢的周末时光。
为了节约用电，离开房间时请随手关灯。
这家公司的总部设在上海，在北京和深圳都有分公司。
他用了三年时间完成了这部小说的创作。
路口的红绿灯坏了，交警正在现场指挥交通。
你可以在设置页面中修改字体大小和显示语言。
这座桥建于清朝末年，至今已有一百多年的历史。
请把不用的应用关掉，手机会更省电。
我们的快递一般在下单后两天内送达。
这款耳机的降噪效果很好，坐地铁时也能听清音乐。
""".strip().splitlines()

EN_SENTENCES = """
The meeting has been moved to Thursday afternoon at three o'clock.
Please save your work before closing the application.
Our new office is a five minute walk from the central station.
The weather forecast says it will rain for most of the weekend.
This update fixes a crash that occurred when opening large files.
She ordered a cup of green tea and a slice of lemon cake.
All passengers must show a valid ticket before boarding the train.
The library is open from eight in the morning until ten at night.
You can change the display language in the settings menu.
We are looking for a designer with experience in mobile apps.
The report shows that sales grew by twelve percent last year.
Remember to back up your photos before resetting the phone.
The museum offers free guided tours every Saturday morning.
He has been learning to play the guitar for almost two years.
Your password must contain at least eight characters.
The package was delivered to the front desk this morning.
Traffic on the main road is heavy because of the construction work.
Click the button below to confirm your email address.
The children planted tomatoes and beans in the school garden.
Our support team will reply within one business day.
The concert was cancelled due to the storm.
Press and hold the power button for ten seconds to restart.
This recipe takes about forty minutes to prepare.
The bridge was built more than a hundred years ago.
Please turn off your phone during the performance.
The new version uses less memory and starts faster.
We walked along the river until the sun went down.
The printer on the third floor is out of paper again.
Students can borrow up to ten books at a time.
The flight to Singapore has been delayed by two hours.
Make sure the cable is connected before you turn on the device.
The results of the survey will be published next month.
He fixed the leaking tap in the kitchen himself.
Download the latest drivers from the official website.
The hotel room had a small balcony facing the sea.
This feature is only available to registered users.
The quick brown fox jumps over the lazy dog.
A good night's sleep helps you stay focused during the day.
The store will be closed on public holidays.
Enter the verification code that was sent to your phone.
The team finished the project two weeks ahead of schedule.
Fresh bread is baked every morning at the corner bakery.
Please check the attachment and let me know what you think.
The file could not be opened because it is damaged.
The train leaves from platform four at half past nine.
Our garden is full of flowers in the early summer.
The app will remind you when it is time to take a break.
The server is currently under maintenance.
They spent the holiday hiking in the mountains.
The price includes breakfast and free parking.
Select the files you want to share and tap Send.
The lecture covers the basics of data analysis.
Water the plants twice a week during the hot season.
The company opened a new branch in the city center.
Please keep your ticket until the end of the journey.
The screen brightness adjusts automatically to the light.
She writes a short story every weekend.
The battery is low, please connect the charger.
Visitors are asked not to touch the paintings.
The road to the village is narrow and winding.
You have three unread messages in your inbox.
The dinner party starts at seven in the evening.
Your changes have been saved successfully.
The exhibition runs until the end of next month.
We need to finish the tests before the release.
A new version of the software is ready to install.
The cat sleeps on the windowsill every afternoon.
Check the spelling before you submit the form.
The coffee machine in the lobby is broken again.
The library has added a large collection of picture books.
Please read the terms carefully before you sign.
The bus stop has been moved to the other side of the street.
Our records show that your subscription ends in May.
The kitchen smells of fresh ginger and garlic.
Connection lost, trying to reconnect in five seconds.
He keeps a notebook of every plant he has grown.
The old town is quiet at night except for the river.
Sign in with your work account to continue.
The form has been sent and is waiting for approval.
Use the arrow keys to move between the fields.
""".strip().splitlines()

# Chinese sentences with English product names, terms and shortcuts inside.
MIXED_SENTENCES = """
请在 Settings 中打开 Wi-Fi 开关，然后选择你的网络。
按 Ctrl+S 保存文件，按 Ctrl+Z 撤销上一步操作。
这个 bug 只在 Windows 10 上出现，macOS 和 Linux 都正常。
我们用 Python 写了一个脚本，每天自动生成报表。
请把 PDF 文件上传到共享文件夹，命名格式为 项目名_日期。
新版 App 支持 Dark Mode，可以在显示设置里切换。
会议链接已经发到群里了，用 Zoom 或者腾讯会议都可以。
服务器的 CPU 占用率一直在百分之九十以上，需要排查。
他在 GitHub 上开源了自己的项目，已经有两千多个 Star。
如果 VPN 连接失败，请先检查网络代理设置。
这台 MacBook Pro 的内存是 16GB，硬盘是 512GB。
请使用 Chrome 或 Firefox 的最新版本访问本网站。
数据库迁移到 PostgreSQL 以后，查询速度明显提升。
把这段 JSON 复制到配置文件里，然后重启服务。
打开 Terminal，输入 git pull 拉取最新代码。
本周的 Sprint 目标是完成登录模块和 API 文档。
这个 USB 接口只支持充电，不能传输数据。
我们的 SDK 现在支持 Android 和 iOS 两个平台。
在 Excel 里用 VLOOKUP 函数可以快速查找数据。
请确认 HTTP 请求头里包含正确的 Content-Type。
下载完成后双击 setup.exe 开始安装。
这款 Bluetooth 耳机可以同时连接两台设备。
他的 PPT 做得很漂亮，每一页都有清晰的重点。
报名请发邮件到 hr@example.com，标题注明应聘岗位。
如果页面显示 404 Not Found，说明链接已经失效。
登录时需要输入短信验证码和 Google Authenticator 的动态密码。
这次更新把 React 升级到了最新版本。
在 Docker 容器里运行测试，环境更加干净。
请把 Markdown 文档转换成 HTML 后再发布。
这个 Excel 表格里有三个 Sheet，分别是一月、二月和三月的数据。
上传的图片格式支持 JPG、PNG 和 BMP。
用 Shift+F7 可以快速打开截图工具。
打印前请先在 Print Preview 里检查页面布局。
客户端版本号是 v3.2.1，服务端需要同步升级。
我们用 Slack 沟通日常工作，用 Jira 跟踪任务进度。
这篇文章介绍了 TCP 和 UDP 的主要区别。
请勿在公共 Wi-Fi 下登录网上银行。
游戏支持 4K 分辨率和 120Hz 刷新率。
今天的 Stand-up Meeting 改到十点半。
这个 Linux 发行版默认使用 GNOME 桌面环境。
""".strip().splitlines()

# Short English lines with Chinese words inside, as in notes and chats of bilingual teams.
MIXED_EN_LINES = """
Please review the 需求文档 before Friday.
The 春节 holiday starts on February 10.
Meeting room 会议室 A is booked until noon.
Download 用户手册 from the shared drive.
Lunch at 老王面馆 tomorrow?
The 发票 for March has been sent.
Status: 已完成 (done)
Owner: 李明 / Reviewer: 王芳
Tag: 重要, 紧急
""".strip().splitlines()

ZH_UI = {
    'buttons': ['确定', '取消', '应用', '保存', '关闭', '删除', '重试', '下一步', '上一步', '完成', '浏览…',
                '登录', '注册', '发送', '提交', '重置', '忽略', '全部替换', '查找下一个', '立即更新', '稍后提醒',
                '不保存', '打开文件夹', '复制链接', '添加', '编辑', '导出', '导入', '同意', '拒绝'],
    'titles': ['提示', '警告', '错误', '确认删除', '保存更改', '软件更新', '网络设置', '账户信息', '关于本软件',
               '打印', '页面设置', '另存为', '查找和替换', '选项', '新建项目', '导出报表', '权限请求', '登录账号'],
    'messages': [
        '是否保存对“{file}”的更改？',
        '如果不保存，你的更改将会丢失。',
        '确定要删除选中的 {n} 个文件吗？',
        '删除后无法恢复，请谨慎操作。',
        '检测到新版本 {ver}，是否立即更新？',
        '更新大小约 {mb} MB，下载期间可以继续使用。',
        '网络连接已断开，请检查网络设置后重试。',
        '用户名或密码错误，还可以尝试 {n} 次。',
        '文件“{file}”已存在，是否替换？',
        '磁盘空间不足，剩余 {mb} MB。',
        '操作已完成，共处理 {n} 条记录。',
        '该应用请求访问你的相册和相机。',
        '你的会话将在 {n} 分钟后过期。',
        '正在上传，请不要关闭此窗口。',
        '导出成功，文件已保存到桌面。',
        '请输入 6 到 20 位的密码，包含字母和数字。',
        '打印机“{printer}”当前处于脱机状态。',
        '已复制到剪贴板。',
        '此操作需要管理员权限。',
        '同步完成，最后更新于 {time}。',
    ],
    'fields': ['用户名', '密码', '手机号', '验证码', '邮箱地址', '文件名', '保存位置', '编码', '字体', '字号',
               '页边距', '纸张大小', '方向', '份数', '服务器地址', '端口', '代理', '语言', '时区', '备注'],
    'checks': ['记住密码', '自动登录', '开机时启动', '显示隐藏文件', '启用快捷键截图', '区分大小写', '全字匹配',
               '下次不再提示', '自动检查更新', '发送匿名使用数据', '双面打印', '保持窗口置顶'],
    'menus': {
        '文件': ['新建', '打开…', '打开最近的文件', '保存', '另存为…', '导出为 PDF', '打印…', '页面设置', '退出'],
        '编辑': ['撤销', '重做', '剪切', '复制', '粘贴', '全选', '查找…', '替换…', '转到行…'],
        '视图': ['放大', '缩小', '实际大小', '全屏显示', '显示工具栏', '显示状态栏', '显示行号', '自动换行'],
        '插入': ['图片', '表格', '超链接', '日期和时间', '特殊符号', '分页符', '批注'],
        '工具': ['选项…', '字数统计', '拼写检查', '宏', '插件管理', '快捷键设置'],
        '帮助': ['使用说明', '快捷键列表', '检查更新', '反馈问题', '关于'],
    },
    'sidebar': ['首页', '消息', '联系人', '日历', '文档', '云盘', '任务', '审批', '设置', '回收站', '收藏',
                '最近使用', '共享给我', '我的文件', '团队空间'],
    'status': ['就绪', '正在保存…', '已连接', '离线', '同步中', '已暂停', '等待中', '已完成', '失败', '处理中'],
}

EN_UI = {
    'buttons': ['OK', 'Cancel', 'Apply', 'Save', 'Close', 'Delete', 'Retry', 'Next', 'Back', 'Finish', 'Browse...',
                'Sign in', 'Sign up', 'Send', 'Submit', 'Reset', 'Ignore', 'Replace All', 'Find Next', 'Update Now',
                'Remind Me Later', "Don't Save", 'Open Folder', 'Copy Link', 'Add', 'Edit', 'Export', 'Import'],
    'titles': ['Warning', 'Error', 'Confirm Delete', 'Save Changes', 'Software Update', 'Network Settings',
               'Account', 'About', 'Print', 'Page Setup', 'Save As', 'Find and Replace', 'Preferences',
               'New Project', 'Export Report', 'Permission Request'],
    'messages': [
        'Do you want to save the changes to "{file}"?',
        "Your changes will be lost if you don't save them.",
        'Are you sure you want to delete {n} selected items?',
        'This action cannot be undone.',
        'Version {ver} is available. Install it now?',
        'The download is about {mb} MB and runs in the background.',
        'The network connection was lost. Check your settings and try again.',
        'Wrong user name or password. {n} attempts left.',
        'A file named "{file}" already exists. Replace it?',
        'Low disk space: {mb} MB free.',
        'Done. {n} records were processed.',
        'Your session will expire in {n} minutes.',
        'Uploading, please do not close this window.',
        'The printer "{printer}" is offline.',
        'Copied to clipboard.',
        'Last synchronized at {time}.',
    ],
    'fields': ['User name', 'Password', 'Phone', 'Code', 'Email', 'File name', 'Location', 'Encoding', 'Font',
               'Size', 'Margins', 'Paper', 'Orientation', 'Copies', 'Server', 'Port', 'Proxy', 'Language',
               'Time zone', 'Notes'],
    'checks': ['Remember me', 'Sign in automatically', 'Start at login', 'Show hidden files', 'Match case',
               'Whole words only', "Don't ask again", 'Check for updates', 'Print on both sides', 'Keep on top'],
    'menus': {
        'File': ['New', 'Open...', 'Open Recent', 'Save', 'Save As...', 'Export as PDF', 'Print...', 'Quit'],
        'Edit': ['Undo', 'Redo', 'Cut', 'Copy', 'Paste', 'Select All', 'Find...', 'Replace...', 'Go to Line...'],
        'View': ['Zoom In', 'Zoom Out', 'Actual Size', 'Full Screen', 'Show Toolbar', 'Show Status Bar',
                 'Word Wrap'],
        'Tools': ['Options...', 'Word Count', 'Spelling', 'Macros', 'Extensions', 'Keyboard Shortcuts'],
        'Help': ['User Guide', 'Shortcuts', 'Check for Updates', 'Report a Problem', 'About'],
    },
    'sidebar': ['Home', 'Inbox', 'Contacts', 'Calendar', 'Documents', 'Drive', 'Tasks', 'Settings', 'Trash',
                'Starred', 'Recent', 'Shared with me', 'My files'],
    'status': ['Ready', 'Saving...', 'Connected', 'Offline', 'Syncing', 'Paused', 'Waiting', 'Done', 'Failed'],
}

SHORTCUTS = ['Ctrl+N', 'Ctrl+O', 'Ctrl+S', 'Ctrl+Shift+S', 'Ctrl+P', 'Ctrl+Z', 'Ctrl+Y', 'Ctrl+X', 'Ctrl+C',
             'Ctrl+V', 'Ctrl+A', 'Ctrl+F', 'Ctrl+H', 'Ctrl+G', 'F11', 'Ctrl+Q', 'F1', 'F5', 'Alt+F4']

FILES = ['年度总结.docx', '报价单_2024.xlsx', 'report-final.pdf', '会议纪要.txt', 'photo_0815.jpg', 'main.cpp',
         '项目计划书.pptx', 'budget.xlsx', 'README.md', '合同扫描件.pdf', 'notes.txt', '客户名单.csv']
PRINTERS = ['HP LaserJet 1020', '办公室打印机', 'Canon MF240', 'Brother HL-2260']

SURNAMES = list('王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢')
GIVEN = ['伟', '芳', '娜', '敏', '静', '丽', '强', '磊', '军', '洋', '勇', '艳', '杰', '娟', '涛', '明', '超', '秀英',
         '霞', '平', '刚', '桂英', '晓东', '雨桐', '子涵', '浩然', '思远', '欣怡', '俊杰', '嘉怡', '一鸣', '梦琪',
         '宇航', '诗雨', '建国', '志强', '海燕', '晨', '悦', '博文']
EN_NAMES = ['Alice', 'Bob', 'Carol', 'David', 'Emma', 'Frank', 'Grace', 'Henry', 'Irene', 'Jack', 'Kevin', 'Linda',
            'Michael', 'Nancy', 'Oliver', 'Peter', 'Rachel', 'Sophia', 'Tom', 'Victor']

CHAT_ZH = """
在吗？
在的，怎么了？
明天的会几点开始？
上午十点，在三楼会议室。
好的，我准时到。
文件我已经发到你邮箱了，记得查收。
收到，谢谢！
晚上一起吃饭吗？
可以啊，去哪儿？
公司楼下新开了一家火锅店，听说味道不错。
那就去那儿吧，六点半楼下见。
这个周末你有空吗？
周六上午要加班，下午有空。
我们打算去爬山，要不要一起？
好呀，几点出发？
八点在地铁站集合。
报告写完了吗？
还差最后一部分，今天下班前发你。
不着急，明天上午给我就行。
你看到群里的通知了吗？
看到了，下周一开始放假。
快递到了，放在门口了。
好的，我下班回去拿。
帮我带一杯咖啡，谢谢！
没问题，美式还是拿铁？
拿铁，少糖。
今天堵车，可能要晚到十分钟。
没事，路上注意安全。
这个方案客户同意了吗？
同意了，但是预算要再压缩一些。
那我们下午再讨论一下细节。
生日快乐！祝你天天开心！
谢谢大家，晚上请大家吃蛋糕！
你的电脑修好了吗？
还没有，说是要换一块主板。
周五之前能修好吗？
师傅说尽量，但不能保证。
照片拍得真好看，在哪儿拍的？
在西湖边，那天天气特别好。
下次带我一起去！
我把链接发给你了，记得填一下问卷。
已经填好了。
辛苦了，早点休息。
晚安！
""".strip().splitlines()

CHAT_EN = """
Are you free for a quick call?
Sure, give me five minutes.
Did you get my email about the budget?
Yes, I'll reply after lunch.
The build is green again.
Great, thanks for fixing it!
Can you review my pull request today?
I'll take a look this afternoon.
Running late, be there in 10 minutes.
No problem, we haven't started yet.
Happy birthday! Have a great day!
Thanks everyone!
Where should we meet?
At the coffee shop next to the station.
See you tomorrow.
Good night!
""".strip().splitlines()

PRODUCTS_ZH = ['无线鼠标', '机械键盘', '显示器支架', '移动硬盘 1TB', '蓝牙耳机', '笔记本电脑包', '办公椅', '台灯',
               'USB-C 数据线', '打印纸 A4', '中性笔（黑色）', '文件夹', '投影仪', '摄像头', '路由器', '保温杯',
               '充电宝 20000mAh', '显示器 27 英寸', '键盘膜', '电源适配器']
PRODUCTS_EN = ['Wireless Mouse', 'Mechanical Keyboard', 'Monitor Stand', 'External SSD 1TB', 'Headphones',
               'Laptop Sleeve', 'Office Chair', 'Desk Lamp', 'USB-C Cable', 'A4 Paper', 'Webcam', 'Router',
               'Power Bank', 'Monitor 27 inch', 'Projector']
CITIES = ['北京', '上海', '广州', '深圳', '杭州', '成都', '武汉', '南京', '西安', '重庆', '苏州', '天津', '长沙',
          '郑州', '青岛', '厦门', '昆明', '大连', '沈阳', '合肥']
DEPARTMENTS = ['市场部', '销售部', '技术部', '财务部', '人事部', '客服部', '设计部', '运营部', '法务部', '采购部']
STATUS_ZH = ['已发货', '待付款', '已完成', '已取消', '退款中', '待审核', '已签收', '配送中']
STATUS_EN = ['Shipped', 'Pending', 'Completed', 'Cancelled', 'Refunding', 'In review', 'Delivered', 'Open']
WEEKDAYS = ['星期一', '星期二', '星期三', '星期四', '星期五', '星期六', '星期日']
UNITS = ['个', '台', '件', '箱', '套', '包', '支']

ARTICLE_TITLES_ZH = ['城市里的小菜园', '如何养成早起的习惯', '一次难忘的旅行', '远程办公的利与弊', '家庭理财入门',
                     '关于睡眠的几个误区', '老街的记忆', '给新手程序员的建议', '春天的第一场雨', '阅读改变生活',
                     '周末去哪儿玩', '健康饮食小常识']
ARTICLE_TITLES_EN = ['A Garden on the Balcony', 'Notes from a Train Journey', 'Working from Home', 'Saving Money',
                     'Why Sleep Matters', 'Learning a Second Language', 'The Old Harbour', 'Tips for New Developers']

CODE = {
    'python': '''import json
from pathlib import Path


def load_config(path):
    """Read the settings file and fill in defaults."""
    data = json.loads(Path(path).read_text(encoding="utf-8"))
    data.setdefault("timeout", 30)
    data.setdefault("retries", 3)
    return data


class Counter:
    def __init__(self):
        self.counts = {}

    def add(self, word):
        self.counts[word] = self.counts.get(word, 0) + 1

    def top(self, n=10):
        items = sorted(self.counts.items(), key=lambda kv: -kv[1])
        return items[:n]


if __name__ == "__main__":
    config = load_config("settings.json")
    print(f"timeout={config['timeout']} retries={config['retries']}")
    for line in open("words.txt"):
        pass
''',
    'cpp': '''#include <iostream>
#include <string>
#include <vector>

struct Point {
    int x = 0;
    int y = 0;
};

int Distance(const Point& a, const Point& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

int main(int argc, char** argv) {
    std::vector<Point> points = {{1, 2}, {4, 6}, {-3, 5}};
    int total = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        total += Distance(points[i - 1], points[i]);
    }
    std::cout << "total: " << total << std::endl;
    if (argc > 1) std::cerr << "ignored: " << argv[1] << "\\n";
    return total > 100 ? 1 : 0;
}
''',
    'javascript': '''const API_BASE = "https://api.example.com/v2";

async function fetchOrders(userId, page = 1) {
  const url = `${API_BASE}/users/${userId}/orders?page=${page}`;
  const response = await fetch(url, { headers: { Accept: "application/json" } });
  if (!response.ok) {
    throw new Error(`HTTP ${response.status}`);
  }
  return response.json();
}

function formatPrice(cents) {
  return (cents / 100).toFixed(2);
}

document.querySelector("#refresh").addEventListener("click", () => {
  fetchOrders(42).then((orders) => console.log(orders.length));
});
''',
    'shell': '''#!/bin/bash
set -euo pipefail
LOG_DIR=/var/log/backup
mkdir -p "$LOG_DIR"
for db in users orders invoices; do
  pg_dump "$db" | gzip > "/backup/$db-$(date +%F).sql.gz"
  echo "$(date +%T) saved $db" >> "$LOG_DIR/backup.log"
done
find /backup -name "*.sql.gz" -mtime +14 -delete
du -sh /backup
''',
    'sql': '''SELECT c.name, COUNT(o.id) AS orders, SUM(o.total) AS revenue
FROM customers c
JOIN orders o ON o.customer_id = c.id
WHERE o.created_at >= '2024-01-01'
  AND o.status <> 'cancelled'
GROUP BY c.name
HAVING COUNT(o.id) > 5
ORDER BY revenue DESC
LIMIT 20;
''',
    'json': '''{
  "name": "qinglan-demo",
  "version": "1.4.2",
  "private": true,
  "scripts": {
    "start": "node server.js",
    "test": "jest --coverage"
  },
  "dependencies": {
    "express": "^4.18.2",
    "lodash": "^4.17.21"
  }
}
''',
    'log': '''2024-03-18 09:12:44 INFO  server started on port 8080
2024-03-18 09:12:45 INFO  connected to database (pool size 10)
2024-03-18 09:13:02 WARN  slow query: 1532 ms, SELECT * FROM orders
2024-03-18 09:14:27 ERROR request failed: timeout after 30 s
2024-03-18 09:14:28 INFO  retrying (attempt 2 of 3)
2024-03-18 09:14:29 INFO  request completed in 812 ms
''',
}

# Comments in Chinese, as many teams write them.
CODE_ZH_COMMENTS = ['# 读取配置文件', '# 如果没有设置超时，使用默认值', '// 计算两点之间的距离', '// 输出结果',
                    '# 每天凌晨备份数据库', '// 价格以分为单位保存', '# 统计每个单词出现的次数', '// TODO: 处理网络错误']

ZH_SENTENCES += """
地铁三号线延长段今天正式开通，沿线新增了六个车站。
这家面包店每天早上七点出炉第一批面包，去晚了就买不到了。
请各部门在本月二十五日前提交下季度的预算申请。
今年的樱花比往年提前一周开放，公园里游客很多。
他把家里的旧电脑改成了一台小型服务器，用来存放照片。
由于道路施工，二路公交车临时改道，不经过人民广场站。
这份文件需要经理签字后才能生效。
小区的快递柜已经满了，新到的包裹暂时放在物业办公室。
考试成绩将在下周三公布，请同学们耐心等待。
这家店支持手机支付，也可以刷银行卡。
我们搬进新家已经半年了，楼下的邻居都很友好。
请把手机调成静音，会议马上开始。
这台洗衣机有十二种洗涤模式，最常用的是快速洗。
医生建议他少吃油腻的食物，多喝水，多运动。
高铁站的候车大厅很宽敞，还有免费的充电插座。
新学期开始了，孩子们背着书包高高兴兴地去上学。
这次培训的主要内容是信息安全和数据保护。
请不要在走廊里堆放杂物，以免影响消防通道。
周末的农贸市场特别热闹，新鲜蔬菜又多又便宜。
这个软件的免费版本每天只能导出三次。
为了提高效率，我们把每周例会改成了线上进行。
她每天晚上都会花半个小时练习书法。
仓库里的货物需要在月底前清点完毕。
昨天夜里下了一场大雨，早上的空气特别清新。
如果对账单有疑问，请在收到后七日内联系我们。
图书馆三楼新开了一间自习室，座位需要提前预约。
这条街上的路灯全部换成了节能灯。
他第一次做饭就成功了，家人都夸他做得好吃。
新员工入职培训为期三天，第一天主要介绍公司的规章制度。
这个小镇以茶叶闻名，每年春天都有很多人来采茶。
电梯正在检修，请走楼梯或者使用另一部电梯。
我们收到了很多用户的建议，下个版本会逐一改进。
外卖已经送到楼下，请到门口领取。
为了环保，超市不再免费提供塑料袋。
这个周末有一场马拉松比赛，部分道路将实行交通管制。
他收藏了几百张老邮票，每一张都有一个故事。
网站首页改版以后，访问量增加了三成。
请保管好您的随身物品，谨防丢失。
这学期的体育课增加了游泳和篮球两个项目。
窗台上的绿萝长得很快，已经垂到了地上。
文件已经加密，请输入密码后再打开。
天气转凉，商场里的羽绒服开始热卖。
他每天坐公交车上班，路上大约需要四十分钟。
这家餐厅的招牌菜是清蒸鲈鱼和糖醋排骨。
报名人数已满，感谢大家的关注。
手机屏幕碎了，维修费用比想象中贵很多。
请在规定时间内完成答题，超时将自动提交。
我们准备在阳台上装一个晾衣架。
这部电影改编自一部很受欢迎的小说。
公司年会定在一月中旬，地点还在商量中。
今天的任务清单上还有三项没有完成。
他把车停在路边，下车去买了一份早餐。
节假日期间，高速公路小型客车免费通行。
请注意，本站下一站是终点站。
这家书店的二楼是咖啡馆，很多人在那里看书。
家里的网络套餐快到期了，需要续费。
孩子们在博物馆里看到了恐龙化石，非常兴奋。
这个方案的成本太高，我们需要再想想办法。
明天早上六点出发，请大家提前收拾好行李。
新买的台灯有三档亮度，晚上看书很舒服。
本店商品支持七天无理由退换货。
他写了一篇关于城市交通的文章，发表在本地报纸上。
经过讨论，大家一致同意推迟发布时间。
这里的冬天很少下雪，但是湿冷的天气让人很难受。
请把钥匙放在前台，离开时记得锁门。
我们今天学习了三个新的成语，还做了练习。
他在网上买了一套茶具，准备送给父亲。
自行车道和人行道之间有一条绿化带。
这次停电是因为线路老化，电力公司正在抢修。
晚会的节目单已经确定，一共有十二个节目。
""".strip().splitlines()

EN_SENTENCES += """
The third floor kitchen will be cleaned on Friday afternoon.
Your order has been packed and will ship tomorrow.
The trail is closed after dark for safety reasons.
Please return the key to the front desk when you leave.
The app now supports exporting notes as plain text.
Our team meets every Monday at ten to plan the week.
The bakery opens at seven and sells out by noon.
The elevator is under repair, please use the stairs.
Bring a jacket, the evenings are getting cold.
The new schedule takes effect on the first of next month.
This room can be booked for up to four hours.
Your trial ends in seven days. Choose a plan to continue.
He rode his bike to work every day last summer.
The file was moved to the archive folder.
Invoices are sent on the last working day of each month.
The market is busy on weekends, so come early.
All fields marked with an asterisk are required.
She translated the manual into three languages.
The heating will be switched off during the holidays.
We could not find any results for your search.
The lecture hall seats about two hundred people.
Tickets can be refunded up to one day before the event.
The paint on the door is still wet.
Please rate your experience with our service today.
This link will expire in twenty four hours.
They moved to a small town near the coast.
Parking is free for the first two hours.
A reminder has been set for nine tomorrow morning.
The update will restart your computer automatically.
Keep the receipt in case you need to return the item.
""".strip().splitlines()

CHAT_ZH += """
今天的会议纪要谁来写？
我来吧，下午发群里。
打印机又卡纸了，有人会修吗？
我去看看，可能是纸放歪了。
明天降温，记得多穿点。
知道了，你也是。
周报交了吗？
刚交，差点忘了。
下午茶有人要吗？我去买奶茶。
我要一杯珍珠奶茶，去冰。
我要一杯柠檬水，谢谢！
这个问题我查了一下，是缓存没清。
清完缓存就好了，谢谢提醒！
我到楼下了，你下来吧。
马上，两分钟。
车票买好了吗？
买好了，周五晚上七点的高铁。
到家了吗？
刚到，路上有点堵。
这周末值班的是谁？
是我，有事可以打我电话。
""".strip().splitlines()

MIXED_SENTENCES += """
请在 Outlook 里接受会议邀请，会议号是 842 315 907。
本地环境用 Node.js 18，线上用 Node.js 20。
这个页面在 Safari 上显示有问题，字体太小。
周五之前把 Figma 设计稿更新一下。
请用 UTF-8 编码保存文件，否则中文会变成乱码。
新的 API 每分钟最多调用 60 次。
打开 System Preferences，选择 Keyboard 设置快捷键。
我们把日志从 MySQL 迁移到了 Elasticsearch。
这个 Issue 已经在 v2.8.0 里修复了。
账号登录失败，提示 Error 403 Forbidden。
""".strip().splitlines()

# A field of a form and how its values look.
FIELD_VALUES_ZH = {
    '用户名': lambda r: r.choice(['zhangwei', 'li_na', 'wangfang88', 'chenjie', 'admin', 'liuyang_01']),
    '手机号': lambda r: '1%d%d %04d %04d' % (r.randint(3, 9), r.randint(0, 9), r.randint(0, 9999), r.randint(0, 9999)),
    '邮箱地址': lambda r: r.choice(['zhang.wei', 'lina2019', 'office', 'service', 'chen.jie']) + '@example.com',
    '文件名': lambda r: r.choice(FILES),
    '保存位置': lambda r: r.choice(['/home/user/文档', 'D:\\工作\\2024', '/home/user/Desktop', '~/Downloads']),
    '编码': lambda r: r.choice(['UTF-8', 'GBK', 'GB18030', 'UTF-16 LE']),
    '字体': lambda r: r.choice(['宋体', '微软雅黑', '黑体', '楷体', 'Arial']),
    '字号': lambda r: r.choice(['小四', '五号', '12 磅', '14 磅', '10.5']),
    '页边距': lambda r: r.choice(['2.54 厘米', '上 2.5 下 2.5', '窄', '普通']),
    '纸张大小': lambda r: r.choice(['A4', 'A3', 'B5', 'Letter']),
    '方向': lambda r: r.choice(['纵向', '横向']),
    '份数': lambda r: str(r.randint(1, 20)),
    '服务器地址': lambda r: '192.168.%d.%d' % (r.randint(0, 9), r.randint(2, 254)),
    '端口': lambda r: str(r.choice([80, 443, 8080, 3306, 5432, 17650])),
    '代理': lambda r: r.choice(['不使用', '系统代理', '127.0.0.1:7890']),
    '语言': lambda r: r.choice(['简体中文', 'English', '繁體中文']),
    '时区': lambda r: r.choice(['UTC+08:00 北京', 'UTC+09:00 东京', 'UTC+00:00']),
    '备注': lambda r: r.choice(['请尽快处理', '无', '周五前完成', '已电话确认']),
    '密码': lambda r: '•' * r.randint(6, 12),
    '验证码': lambda r: '%06d' % r.randint(0, 999999),
}
FIELD_VALUES_EN = {
    'User name': lambda r: r.choice(['alice', 'bob.lee', 'carol_w', 'admin', 'd.chen']),
    'Phone': lambda r: '+1 %03d-%03d-%04d' % (r.randint(200, 999), r.randint(200, 999), r.randint(0, 9999)),
    'Email': lambda r: r.choice(['alice', 'team', 'support', 'j.smith']) + '@example.com',
    'File name': lambda r: r.choice(FILES),
    'Location': lambda r: r.choice(['/home/user/Documents', 'C:\\Users\\Public', '~/Downloads']),
    'Encoding': lambda r: r.choice(['UTF-8', 'ISO-8859-1', 'UTF-16']),
    'Font': lambda r: r.choice(['Arial', 'Times New Roman', 'DejaVu Sans', 'Courier New']),
    'Size': lambda r: r.choice(['10 pt', '12 pt', '14 pt']),
    'Paper': lambda r: r.choice(['A4', 'Letter', 'Legal']),
    'Orientation': lambda r: r.choice(['Portrait', 'Landscape']),
    'Copies': lambda r: str(r.randint(1, 20)),
    'Server': lambda r: r.choice(['mail.example.com', '10.0.%d.%d' % (r.randint(0, 9), r.randint(2, 254))]),
    'Port': lambda r: str(r.choice([25, 143, 443, 993, 8080])),
    'Language': lambda r: r.choice(['English', 'Chinese (Simplified)', 'German']),
    'Time zone': lambda r: r.choice(['UTC+08:00', 'UTC-05:00', 'UTC']),
    'Notes': lambda r: r.choice(['Call before delivery', 'None', 'Urgent', 'Checked']),
    'Password': lambda r: '•' * r.randint(6, 12),
    'Code': lambda r: '%06d' % r.randint(0, 999999),
}

# Short news items and notices, filled in with names, numbers and places.
NOTICES_ZH = [
    '{city}今日最高气温{hi}℃，最低气温{lo}℃，{wind}风{lv}级。',
    '{city}地铁{n}号线将于{date}起延长运营至23:30。',
    '{name}同学在全市数学竞赛中获得一等奖。',
    '本次航班{flight}预计{time}到达，请接机人员提前等候。',
    '{dept}将于{date}下午{h}点召开全体会议，请准时参加。',
    '截至{date}，本年度累计用电{kwh}千瓦时，同比下降{p}%。',
    '{city}至{city2}的高铁票价为{price}，全程约{hours}小时。',
    '您尾号{tail}的银行卡于{time}消费{price}。',
    '您的快递已到达{city}转运中心，预计{date}送达。',
    '【{city}】您的验证码为{code}，请勿泄露给他人。',
]
NOTICES_EN = [
    'Flight {flight} to {city_en} is now boarding at gate {gate}.',
    'Your package will arrive on {date}.',
    'Meeting moved to {time} in room {room}.',
    'Payment of {usd} received on {date}. Thank you!',
    'Temperature today: high {hi} C, low {lo} C.',
    'Your code is {code}. It expires in 10 minutes.',
]
CITIES_EN = ['Singapore', 'London', 'Tokyo', 'Sydney', 'New York', 'Paris', 'Berlin', 'Toronto']

# Whole paragraphs, for articles that read as one piece.
ESSAYS_ZH = [
    ('城市里的小菜园', [
        '去年春天，我在阳台上放了几个木箱，装满从花市买来的营养土，开始了自己的小菜园。',
        '最先种下的是小葱和生菜，它们长得快，半个月就能吃上第一口。后来又添了番茄和辣椒，每天早上浇水的时候，看着叶子一点点变大，心情也跟着好起来。',
        '种菜并不像想象中那么简单。夏天的虫子很多，我不想用农药，只好每天晚上拿着手电筒一片一片地检查叶子。',
        '到了秋天，番茄红了满满一箱。邻居们尝过以后，都说比超市买的甜。今年我打算再多种几样，也想试试在冬天种一些菠菜。',
    ]),
    ('如何养成早起的习惯', [
        '很多人都想早起，却总是在闹钟响了以后又关掉继续睡。其实，早起的关键不在早上，而在前一天晚上。',
        '第一，固定睡觉的时间。每天晚上十一点前上床，身体会慢慢适应新的节奏。第二，睡前一个小时不看手机，屏幕的光会让大脑保持兴奋。',
        '第三，给早晨安排一件喜欢的事，比如散步、读书或者做一顿像样的早餐。有了期待，起床就不再是一件痛苦的事。',
        '刚开始的一两周可能会觉得困，但坚持一个月以后，你会发现早晨的时间格外安静，也格外高效。',
    ]),
    ('远程办公的利与弊', [
        '这几年，越来越多的公司允许员工在家办公。省去了通勤的时间，很多人觉得生活轻松了不少。',
        '不过，远程办公也有不少问题。同事之间的交流变少了，一些本来几句话就能说清楚的事情，要在线上来回讨论半天。',
        '另外，在家工作很容易分心，工作和生活的界限也变得模糊。有人说，自己在家反而比在公司工作的时间更长。',
        '比较好的办法是每周固定两三天去办公室，其余时间在家。这样既能保持团队的联系，也能享受远程办公的便利。',
    ]),
    ('老街的记忆', [
        '小时候，我家住在一条很窄的老街上。街两边是两层的木楼，楼下开着各种小店：理发店、杂货铺、裁缝店，还有一家卖豆腐脑的早点摊。',
        '每天清晨，磨豆浆的声音和自行车的铃声把整条街叫醒。放学以后，我们在石板路上跳房子、打弹珠，一直玩到天黑。',
        '后来老街拆了，建起了高楼和商场。前几年回去，已经找不到当年的样子，只有街口那棵大槐树还在。',
    ]),
    ('给新手程序员的建议', [
        '刚开始写代码的时候，最重要的不是学会多少种语言，而是养成好的习惯。',
        '写代码之前先想清楚要解决什么问题；变量和函数的名字要让人一眼看懂；遇到错误先读一遍报错信息，很多时候答案就在里面。',
        '多读别人的代码，也让别人读你的代码。代码评审不是挑毛病，而是大家一起把事情做好。',
        '最后，记得经常提交，写清楚每次提交做了什么。几个月以后，你会感谢现在的自己。',
    ]),
    ('家庭理财入门', [
        '理财的第一步不是投资，而是记账。只有知道钱花在哪里，才能找到可以节省的地方。',
        '建议把每月收入分成几部分：日常开销、应急储蓄、长期投资和自我提升。应急储蓄最好能覆盖三到六个月的生活费。',
        '投资之前一定要了解产品的风险，不要相信“稳赚不赔”的宣传。收益越高的产品，风险往往也越大。',
    ]),
]

ESSAYS_EN = [
    ('A Garden on the Balcony', [
        'Last spring I put three wooden boxes on the balcony, filled them with soil from the market and started a small garden.',
        'The first things I planted were spring onions and lettuce, because they grow fast. Two weeks later we had our first salad.',
        'Tomatoes came next. In summer I checked the leaves every evening with a torch, looking for the small green insects that loved them as much as I did.',
        'By autumn the boxes were full of red fruit, and the neighbours agreed that they tasted sweeter than anything from the shop.',
    ]),
    ('Notes from a Train Journey', [
        'The night train left the city a few minutes after ten. Most passengers fell asleep before the lights of the suburbs were gone.',
        'I stayed awake by the window and watched small stations pass by, each with one lamp and one tired guard.',
        'At six in the morning the sun came up over wide green fields, and the woman in the next seat shared her tea with me.',
    ]),
    ('Tips for New Developers', [
        'Write the test before you fix the bug, so you know the fix works and the bug stays fixed.',
        'Name things for what they do, not for how they do it. Short functions are easier to read than long comments.',
        'Read error messages slowly. More often than not, the answer is right there in the first line.',
        'Commit early and often, and write commit messages for the person who will read them a year from now.',
    ]),
    ('Why Sleep Matters', [
        'Most adults need seven to nine hours of sleep, yet many get far less during a busy week.',
        'A regular bedtime helps more than a long sleep on the weekend. Screens, coffee and late meals all make it harder to fall asleep.',
        'After a good night, memory, mood and concentration all improve. Sleep is not lost time; it is part of the work.',
    ]),
]

EN_UI['messages'] += [
    'Your profile picture was updated.',
    'Two-factor authentication is now on.',
    'The connection timed out after 30 seconds.',
    'Some files could not be synchronized.',
]
ZH_UI['messages'] += [
    '头像已更新。',
    '已开启两步验证，下次登录需要输入手机验证码。',
    '连接超时（30 秒），请稍后重试。',
    '部分文件同步失败，点击查看详情。',
    '当前版本已是最新版本。',
    '该文件正在被其他程序使用，无法删除。',
]
CHAT_EN += """
Did the deploy go through?
Yes, all green. Release notes are in the wiki.
Lunch at 12:30?
Works for me. The usual place?
Can you send me the slides from yesterday?
Sent, check your inbox.
The client wants the report by Thursday.
OK, I'll finish the charts tonight.
""".strip().splitlines()


# Tight single-line captures: what people select most, one line with a few pixels around it.
SNIPPETS = """
下载地址：https://mirrors.example.org/release/v3.1.4/setup-x64.msi
安装路径：C:\\Program Files\\Qinglan\\bin
配置文件在 /etc/nginx/conf.d/default.conf 里。
https://github.com/example/project/issues/1024
/home/user/Documents/report-2026.pdf
git clone https://gitlab.example.com/team/app.git
Error: cannot open file "config.yaml" (No such file or directory)
if (IsLeapYear(year)) { return 366; }
printf("%d items, %.2f MB\\n", count, size);
See the docs: https://docs.example.org/en/latest/install.html
会议改到周三下午3:30，地点不变。
“你好，”她说，“明天见！”
价格：¥1,299.00（含税），限时八折。
The meeting is at 10:30 (room B), not 11:00.
He said: "It's done; let's ship it!"
温度：-3℃ ~ 5℃，空气质量：良。
版本 v2.8.1 已发布，修复了 3 个问题。
Total: $42.50 (tax incl.), paid by card.
DayOfYear = DayOfMonth + Offset[Month - 1];
}
};
{
""".strip().split('\n')
