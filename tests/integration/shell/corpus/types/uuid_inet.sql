select 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid as u;
select '192.168.0.1/24'::inet as i, '10.0.0.0/8'::cidr as c, '::1'::inet as v6,
       '08:00:2b:01:02:03'::macaddr as mac;
